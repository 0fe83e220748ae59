// The emulated expanded memory manager: pages in a memfd, the page frame a 64 KB window whose
// four 16 KB pages are mapped onto pieces of it with mmap(MAP_FIXED).
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "platform/memory/ems.h"
#include "platform/process/environment.h"

namespace platform {
namespace {

constexpr std::size_t kFrameSize = kEmsPageSize * kEmsPhysicalPages;
// Handle 0 must stay out of use here too, because a 0 in page_owner_ marks a free page.
constexpr std::uint16_t kFirstHandle = 1;  // handle 0 belongs to the system
// The highest handle has to fit both the 8-bit entries of page_owner_ and the 255 slots of
// handles_, whose slot 0 is left empty.
constexpr std::uint16_t kLastHandle = 254;
constexpr int kUnmapped = -1;

// The device header at the start of the driver segment.
constexpr std::size_t kHeaderNextDriver = 0;  // far pointer, FFFF:FFFF = last driver
constexpr std::size_t kHeaderAttributes = 4;
constexpr std::size_t kHeaderStrategy = 6;
constexpr std::size_t kHeaderInterrupt = 8;
constexpr std::uint16_t kCharacterDevice = 0xC000;  // character device with IOCTL

// Stores the low byte first, as real-mode code reads a word: 0xC000 becomes 00 C0.
void PutWord(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

// Every early return may leave the manager half built: memory_fd_ starts at -1 and frame_ at null,
// and the destructor skips whichever was not obtained.
std::shared_ptr<EmsManager> EmsManager::Create(std::uint32_t kilobytes) {
  // A frame page must be a whole number of host pages to be mapped on its own.
  const long host_page = ::sysconf(_SC_PAGESIZE);
  // With 4096-byte host pages a frame page is four of them; with 65536-byte ones the remainder is
  // 16384 and no manager is made.
  if (host_page <= 0 || kEmsPageSize % static_cast<std::uint32_t>(host_page) != 0) return nullptr;

  std::shared_ptr<EmsManager> manager(new EmsManager());
  // A partial page is dropped: 100 KB gives 6 pages, and the cap of 32768 KB gives 2048.
  const std::uint32_t pages = std::min(kilobytes, kEmsMaxKilobytes) / (kEmsPageSize / 1024);
  manager->page_owner_.assign(pages, 0);
  // The array starts as zeros, which would claim that backing page 0 is shown in all four places.
  manager->frame_map_.fill(kUnmapped);

  // With no pages there is no shared memory either; Allocate then refuses every request, so
  // MapFrame is never asked for a backing page.
  if (pages > 0) {
    manager->memory_fd_ = ::memfd_create("uld-ems", MFD_CLOEXEC);
    if (manager->memory_fd_ < 0) return nullptr;
    if (::ftruncate(manager->memory_fd_, static_cast<off_t>(pages) * kEmsPageSize) != 0) {
      return nullptr;
    }
  }
  // The window is mapped as one piece so that its four pages are adjacent; MapFrame later replaces
  // single pages inside it without moving it.
  void* frame =
      ::mmap(nullptr, kFrameSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (frame == MAP_FAILED) return nullptr;
  manager->frame_ = static_cast<std::uint8_t*>(frame);

  std::span<std::uint8_t> header(manager->device_header_);
  PutWord(header, kHeaderNextDriver, 0xFFFF);
  PutWord(header, kHeaderNextDriver + 2, 0xFFFF);
  PutWord(header, kHeaderAttributes, kCharacterDevice);
  PutWord(header, kHeaderStrategy, kEmsEntryOffset);
  PutWord(header, kHeaderInterrupt, kEmsEntryOffset);
  // The eight characters fill offsets 10 to 17 without a terminator, so the entry offset 0x12 (18)
  // is the first byte after them.
  std::memcpy(header.data() + kEmsDeviceNameOffset, kEmsDeviceName.data(), kEmsDeviceName.size());
  return manager;
}

// The table is given views of the header and frame that the manager itself owns, so the manager
// must live as long as those segments are used.
void EmsManager::Install(const std::shared_ptr<EmsManager>& manager, VectorTable& table) {
  table.MapSegment(kEmsDriverSegment, manager->device_header_);
  table.MapSegment(kEmsFrameSegment, std::span<std::uint8_t>(manager->frame_, kFrameSize));
  table.SetVector(kEmsInterrupt, FarPointer{kEmsDriverSegment, kEmsEntryOffset}, manager);
}

EmsManager::~EmsManager() {
  // One call covers the whole window, whichever mappings MapFrame has put into it.
  if (frame_ != nullptr) ::munmap(frame_, kFrameSize);
  if (memory_fd_ >= 0) ::close(memory_fd_);
}

std::uint16_t EmsManager::free_pages() const {
  return static_cast<std::uint16_t>(std::count(page_owner_.begin(), page_owner_.end(), 0));
}

std::size_t EmsManager::open_handles() const {
  return static_cast<std::size_t>(
      std::count_if(handles_.begin(), handles_.end(), [](const HandleState& h) { return h.open; }));
}

void EmsManager::Call(Registers& regs) {
  switch (regs.AH()) {
    case kEmsGetPageFrame:
      regs.BX = kEmsFrameSegment;
      regs.SetAH(kEmsOk);
      return;
    case kEmsAllocatePages:
      return Allocate(regs);
    case kEmsMapPage:
      return Map(regs);
    case kEmsFreePages:
      return Free(regs);
    case kEmsSavePageMap:
      return SaveMap(regs);
    case kEmsRestorePageMap:
      return RestoreMap(regs);
    default:
      regs.SetAH(kEmsBadFunction);
      return;
  }
}

// The range is checked before the lookup, since DX can hold any 16-bit value and handles_ has only
// 255 slots.
EmsManager::HandleState* EmsManager::Open(std::uint16_t handle) {
  if (handle < kFirstHandle || handle > kLastHandle || !handles_[handle].open) return nullptr;
  return &handles_[handle];
}

// All refusals come before the first change, so a failed call leaves pages and handles as they
// were. The lowest closed handle is taken.
void EmsManager::Allocate(Registers& regs) {
  const std::uint16_t wanted = regs.BX;
  if (wanted == 0) return regs.SetAH(kEmsZeroPages);
  if (wanted > total_pages()) return regs.SetAH(kEmsMoreThanTotal);
  if (wanted > free_pages()) return regs.SetAH(kEmsMoreThanFree);
  std::uint16_t handle = kFirstHandle;
  while (handle <= kLastHandle && handles_[handle].open) ++handle;
  if (handle > kLastHandle) return regs.SetAH(kEmsNoHandles);

  HandleState& state = handles_[handle];
  state = HandleState{};
  state.open = true;
  // The loop needs no bound on `page`, because free_pages() has shown that enough are free. The
  // pages need not be adjacent: with 0 and 2 owned, a request for two gets 1 and 3 as logical
  // pages 0 and 1.
  for (std::uint16_t page = 0; state.pages.size() < wanted; ++page) {
    if (page_owner_[page] != 0) continue;
    page_owner_[page] = static_cast<std::uint8_t>(handle);
    state.pages.push_back(page);
  }
  regs.DX = handle;
  regs.SetAH(kEmsOk);
}

void EmsManager::Map(Registers& regs) {
  HandleState* state = Open(regs.DX);
  if (state == nullptr) return regs.SetAH(kEmsBadHandle);
  const std::uint8_t physical = regs.AL();
  if (physical >= kEmsPhysicalPages) return regs.SetAH(kEmsBadPhysicalPage);
  if (regs.BX >= state->pages.size()) return regs.SetAH(kEmsBadLogicalPage);
  regs.SetAH(MapFrame(physical, state->pages[regs.BX]) ? kEmsOk : kEmsInternalError);
}

void EmsManager::Free(Registers& regs) {
  HandleState* state = Open(regs.DX);
  if (state == nullptr) return regs.SetAH(kEmsBadHandle);
  if (state->map_saved) return regs.SetAH(kEmsMapStillSaved);
  for (std::uint16_t page : state->pages) {
    page_owner_[page] = 0;
    // A freed page must not stay visible in the frame.
    for (std::uint8_t physical = 0; physical < kEmsPhysicalPages; ++physical) {
      // One backing page may be shown in several physical pages at once, so all four are checked.
      if (frame_map_[physical] == page) MapFrame(physical, kUnmapped);
    }
  }
  *state = HandleState{};
  regs.SetAH(kEmsOk);
}

void EmsManager::SaveMap(Registers& regs) {
  HandleState* state = Open(regs.DX);
  if (state == nullptr) return regs.SetAH(kEmsBadHandle);
  if (state->map_saved) return regs.SetAH(kEmsMapAlreadySaved);
  // The whole frame is kept, including pages that belong to other handles; each handle holds one
  // such copy at a time.
  state->saved_map = frame_map_;
  state->map_saved = true;
  regs.SetAH(kEmsOk);
}

void EmsManager::RestoreMap(Registers& regs) {
  HandleState* state = Open(regs.DX);
  if (state == nullptr) return regs.SetAH(kEmsBadHandle);
  if (!state->map_saved) return regs.SetAH(kEmsNoSavedMap);
  bool ok = true;
  for (std::uint8_t physical = 0; physical < kEmsPhysicalPages; ++physical) {
    const int page = state->saved_map[physical];
    // A page freed since the save is not brought back into view.
    const bool gone = page != kUnmapped && page_owner_[static_cast<std::size_t>(page)] == 0;
    // MapFrame stands before `&& ok` so that the remaining pages are still restored after one has
    // failed.
    ok = MapFrame(physical, gone ? kUnmapped : page) && ok;
  }
  // The saved mapping is used up even if a page could not be mapped, and the handle can be freed
  // again.
  state->map_saved = false;
  regs.SetAH(ok ? kEmsOk : kEmsInternalError);
}

// Backing pages are mapped shared, so their bytes outlast a remapping and look the same wherever
// the page is shown. Physical page 2 with backing page 5 puts file offset 81920 at frame offset
// 32768. For kUnmapped the shortcut is not taken: a new zero-filled private mapping replaces what
// was there. frame_map_ changes only on success.
bool EmsManager::MapFrame(std::uint8_t physical, int page) {
  if (frame_map_[physical] == page && page != kUnmapped) return true;
  std::uint8_t* where = frame_ + static_cast<std::size_t>(physical) * kEmsPageSize;
  void* mapped = page == kUnmapped
                     ? ::mmap(where, kEmsPageSize, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
                     : ::mmap(where, kEmsPageSize, PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_FIXED | MAP_POPULATE, memory_fd_,
                              static_cast<off_t>(page) * static_cast<off_t>(kEmsPageSize));
  if (mapped == MAP_FAILED) return false;
  frame_map_[physical] = page;
  return true;
}

std::optional<std::uint32_t> HostEmsKilobytes() {
  const std::optional<std::string> value = GetEnv("ULD_EMS_KB");
  if (!value || value->empty()) return std::nullopt;
  std::uint32_t kilobytes = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    // Capping at each digit keeps the product within 32 bits (at most 3276809) while later
    // characters are still checked, so a long number ending in a letter is refused.
    kilobytes = std::min<std::uint32_t>(kilobytes * 10 + static_cast<std::uint32_t>(c - '0'),
                                        kEmsMaxKilobytes * 10);
  }
  // More than a manager can offer is as good as the most it can.
  return std::min(kilobytes, kEmsMaxKilobytes);
}

std::unique_ptr<VectorTable> OpenHostVectorTable() {
  auto table = std::make_unique<VectorTable>();
  // A value of 0 still installs a manager, one without pages. If Create fails, the table is
  // returned without a manager.
  if (const std::optional<std::uint32_t> kilobytes = HostEmsKilobytes()) {
    if (std::shared_ptr<EmsManager> manager = EmsManager::Create(*kilobytes)) {
      EmsManager::Install(manager, *table);
    }
  }
  return table;
}

}  // namespace platform
