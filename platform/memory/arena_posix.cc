// The arena is a private anonymous mapping. Releasing it drops its pages (MADV_DONTNEED), so
// the resident memory really falls while a child runs, and protects the range, so that a stray
// access while the image is out faults at once instead of reading zeros. The range stays
// reserved throughout: the image comes back at the same addresses.
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/memory/arena.h"

namespace platform {
namespace {

std::size_t HostPageSize() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

std::size_t RoundUp(std::size_t value, std::size_t unit) {
  return (value + unit - 1) / unit * unit;
}

}  // namespace

std::unique_ptr<Arena> Arena::Create(std::size_t capacity) {
  if (capacity > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  const std::size_t page = HostPageSize();
  const std::size_t size = RoundUp(capacity == 0 ? 1 : capacity, page);
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  return std::unique_ptr<Arena>(new Arena(static_cast<std::uint8_t*>(base), size));
}

Arena::~Arena() {
  ::munmap(base_, capacity_);
}

void* Arena::Allocate(std::size_t size, std::size_t align) {
  if (released_ || align == 0 || (align & (align - 1)) != 0) return nullptr;
  const std::size_t start = RoundUp(used_, align);
  if (start > capacity_ || size > capacity_ - start) return nullptr;
  used_ = start + size;
  return base_ + start;
}

void Arena::Trim() {
  if (released_) return;
  const std::size_t from = RoundUp(used_, HostPageSize());
  if (from < capacity_) ::madvise(base_ + from, capacity_ - from, MADV_DONTNEED);
}

Status Arena::Release() {
  if (released_) return Status::Ok();
  if (::madvise(base_, capacity_, MADV_DONTNEED) != 0) {
    return StatusFromErrno(errno, "arena");
  }
  released_ = true;
  // Only a guard: the pages are gone whether or not the protection takes.
  ::mprotect(base_, capacity_, PROT_NONE);
  return Status::Ok();
}

Status Arena::Reclaim() {
  if (!released_) return Status::Ok();
  if (::mprotect(base_, capacity_, PROT_READ | PROT_WRITE) != 0) {
    return Status(DosError::kNotEnoughMemory, "arena");
  }
  released_ = false;
#ifdef MADV_POPULATE_WRITE
  // Back the part in use with memory now, so that a host short of memory says so here rather
  // than killing the program in the middle of reading the image in. Kernels before 5.14 do
  // not know the request (EINVAL); their pages come on first touch, as before.
  const std::size_t in_use = RoundUp(used_, HostPageSize());
  if (in_use > 0 && ::madvise(base_, in_use, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
    return Status(DosError::kNotEnoughMemory, "arena");
  }
#endif
  return Status::Ok();
}

std::size_t Arena::ResidentBytes() const {
  const std::size_t page = HostPageSize();
  std::vector<unsigned char> pages(capacity_ / page);
  // When the host cannot tell, count everything as resident.
  if (::mincore(base_, capacity_, pages.data()) != 0) return capacity_;
  std::size_t resident = 0;
  for (unsigned char p : pages) {
    if ((p & 1) != 0) resident += page;
  }
  return resident;
}

}  // namespace platform
