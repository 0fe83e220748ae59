// The door's image: one page-aligned block of host memory that holds the run's data (the run
// state and its buffers), handed out from the bottom up. Swap-and-exec saves the part in use,
// gives the memory back to the host while a child program runs and takes it back afterwards,
// at the same addresses, so that everything in it is found where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "platform/dos_error.h"

namespace platform {

class Arena {
 public:
  // An arena of `capacity` bytes (rounded up to whole host pages), zero-filled. Null when the
  // host cannot reserve that much address space, or for more than 4 GB - 1 (the image size is
  // a 32-bit count).
  static std::unique_ptr<Arena> Create(std::size_t capacity);

  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // `size` bytes aligned to `align` (a power of two), zero-filled; null when the arena is full.
  // Nothing is ever given back: the arena lives as long as the run.
  void* Allocate(std::size_t size, std::size_t align);

  // A value-initialised T placed in the arena; null when full. T must be plain data: the image
  // is saved and restored byte by byte and no destructor ever runs.
  template <class T>
  T* New() {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    void* where = Allocate(sizeof(T), alignof(T));
    return where == nullptr ? nullptr : new (where) T();
  }
  // `count` value-initialised Ts in a row; null when full.
  template <class T>
  T* NewArray(std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (count > capacity_ / sizeof(T)) return nullptr;
    void* where = Allocate(sizeof(T) * count, alignof(T));
    if (where == nullptr) return nullptr;
    T* first = static_cast<T*>(where);
    for (std::size_t i = 0; i < count; ++i) new (first + i) T();
    return first;
  }

  // The image: base() up to base() + used() holds everything handed out so far.
  std::uint8_t* base() { return base_; }
  const std::uint8_t* base() const { return base_; }
  std::uint32_t used() const { return static_cast<std::uint32_t>(used_); }
  std::size_t capacity() const { return capacity_; }

  // Gives the host back the pages above the part in use (they hold nothing), so that only
  // what is in use stays resident.
  void Trim();
  // Gives the host back every page of the arena while a child runs. The addresses stay
  // reserved, but the contents are gone and any access faults until Reclaim.
  Status Release();
  // Takes the memory back after Release: readable and writable again, zero-filled, and backed
  // by host memory now (kNotEnoughMemory when the host cannot give it). Without a Release
  // before, nothing happens.
  Status Reclaim();
  bool released() const { return released_; }

  // How many bytes of the arena are in host memory now (whole host pages).
  std::size_t ResidentBytes() const;

 private:
  Arena(std::uint8_t* base, std::size_t capacity) : base_(base), capacity_(capacity) {}

  std::uint8_t* base_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  bool released_ = false;
};

}  // namespace platform
