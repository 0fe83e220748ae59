// The expanded memory manager (LIM EMS, software interrupt 67h) as the host provides it: an
// emulated manager whose pages live in host shared memory. It answers the manager functions the
// door uses through the register record (AH = function, AH = status on return) and shows its
// 64 KB page frame at a segment, so that a page mapped into physical page 0 is read and written
// through the frame's memory. It is found as DOS finds a manager: vector 67h points into a
// segment whose device header carries the name "EMMXXXX0" at offset 10.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/memory/vector_table.h"
#include "platform/registers.h"

namespace platform {

inline constexpr std::uint8_t kEmsInterrupt = 0x67;
inline constexpr std::uint32_t kEmsPageSize = 16384;
inline constexpr std::uint8_t kEmsPhysicalPages = 4;  // the page frame holds four pages
// The device name by which the manager is recognised, and where its device header holds it.
inline constexpr std::string_view kEmsDeviceName = "EMMXXXX0";
inline constexpr std::uint16_t kEmsDeviceNameOffset = 0x0A;
// Where the emulated manager lies in the real-mode address space.
inline constexpr std::uint16_t kEmsDriverSegment = 0x0C00;
inline constexpr std::uint16_t kEmsEntryOffset = 0x0012;  // vector 67h: just past the header
inline constexpr std::uint16_t kEmsFrameSegment = 0xD000;
// The most expanded memory a LIM 4.0 manager offers (2048 pages).
inline constexpr std::uint32_t kEmsMaxKilobytes = 32768;

// Manager functions (AH).
enum EmsFunction : std::uint8_t {
  kEmsGetPageFrame = 0x41,    // BX = segment of the page frame
  kEmsAllocatePages = 0x43,   // BX = pages; answers DX = handle
  kEmsMapPage = 0x44,         // AL = physical page, BX = logical page, DX = handle
  kEmsFreePages = 0x45,       // DX = handle
  kEmsSavePageMap = 0x47,     // DX = handle: keeps the frame's mapping for that handle
  kEmsRestorePageMap = 0x48,  // DX = handle: puts the kept mapping back
};

// Status codes (AH on return), as LIM managers report them.
enum EmsStatusCode : std::uint8_t {
  kEmsOk = 0x00,
  kEmsInternalError = 0x80,
  kEmsBadHandle = 0x83,
  kEmsBadFunction = 0x84,
  kEmsNoHandles = 0x85,
  kEmsMapStillSaved = 0x86,  // free refused while a mapping is saved for the handle
  kEmsMoreThanTotal = 0x87,
  kEmsMoreThanFree = 0x88,
  kEmsZeroPages = 0x89,
  kEmsBadLogicalPage = 0x8A,
  kEmsBadPhysicalPage = 0x8B,
  kEmsMapAlreadySaved = 0x8D,
  kEmsNoSavedMap = 0x8E,
};

// The emulated manager. Handles run from 1 to 254; the pages of the handles are 16 KB pieces of
// one host shared-memory object, mapped into the frame by the host's memory mapping, so that
// what is copied into a mapped frame page is held by the manager until it is freed.
class EmsManager final : public InterruptHandler {
 public:
  // A manager with `kilobytes` KB of free pages (whole pages; at most kEmsMaxKilobytes). Null
  // when the host cannot give the shared memory or the frame.
  static std::shared_ptr<EmsManager> Create(std::uint32_t kilobytes);
  // Puts `manager` into `table`: vector 67h at kEmsDriverSegment:kEmsEntryOffset, the device
  // header mapped at kEmsDriverSegment, the page frame at kEmsFrameSegment.
  static void Install(const std::shared_ptr<EmsManager>& manager, VectorTable& table);

  ~EmsManager() override;
  EmsManager(const EmsManager&) = delete;
  EmsManager& operator=(const EmsManager&) = delete;

  // One manager call. Unknown functions answer AH = kEmsBadFunction; every other register not
  // named as an answer stays as it was.
  void Call(Registers& regs) override;

  std::uint16_t total_pages() const { return static_cast<std::uint16_t>(page_owner_.size()); }
  std::uint16_t free_pages() const;
  // How many handles are allocated now.
  std::size_t open_handles() const;

 private:
  struct HandleState {
    bool open = false;
    std::vector<std::uint16_t> pages;  // backing page of each logical page
    bool map_saved = false;
    std::array<int, kEmsPhysicalPages> saved_map{};  // backing page per physical page, or -1
  };

  EmsManager() = default;
  void Allocate(Registers& regs);
  void Map(Registers& regs);
  void Free(Registers& regs);
  void SaveMap(Registers& regs);
  void RestoreMap(Registers& regs);
  HandleState* Open(std::uint16_t handle);
  // Shows backing page `page` (or fresh memory for -1) in physical page `physical`.
  bool MapFrame(std::uint8_t physical, int page);

  int memory_fd_ = -1;
  std::uint8_t* frame_ = nullptr;  // 64 KB
  std::array<std::uint8_t, 32> device_header_{};
  std::vector<std::uint8_t> page_owner_;  // handle owning each backing page; 0 = free
  std::array<HandleState, 255> handles_{};
  std::array<int, kEmsPhysicalPages> frame_map_{};  // backing page per physical page, or -1
};

// The value of ULD_EMS_KB: the kilobytes of expanded memory the host offers. Nothing when the
// variable is unset, empty or not a decimal number.
std::optional<std::uint32_t> HostEmsKilobytes();

// The host's vector table: with the emulated manager installed when ULD_EMS_KB is set, nothing
// at vector 67h otherwise. Reads the environment when called.
std::unique_ptr<VectorTable> OpenHostVectorTable();

}  // namespace platform
