// The emulated expanded memory manager at the register level, and the vector table it lives in.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "platform/memory/ems.h"
#include "tests/support/endpoints.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;

// Drives the expanded memory manager the way a program would, by loading registers and raising its
// interrupt on a vector table, then reading status and results back from the same record. The
// fixture installs one manager per test, and its helpers all go through that interrupt. The
// manager object itself is asked only for its page and handle counts. Later tests build their own
// tables, to check how an environment setting decides whether a manager exists and how segment
// addresses resolve to mapped memory.
class EmsEmulation : public ::testing::Test {
 protected:
  // The default of 128 KB makes 8 pages of 16 KB, and the page counts in the tests below rest on
  // that number.
  explicit EmsEmulation(std::uint32_t kilobytes = 128) : manager(EmsManager::Create(kilobytes)) {
    EXPECT_NE(manager, nullptr);
    EmsManager::Install(manager, table);
  }
  // Returns the record as the handler left it, so a caller can check AH for the status and BX or
  // DX for a result.
  Registers Call(std::uint8_t function, std::uint16_t bx = 0, std::uint16_t dx = 0,
                 std::uint8_t al = 0) {
    Registers regs;
    regs.SetAH(function);
    regs.SetAL(al);
    regs.BX = bx;
    regs.DX = dx;
    table.Interrupt(kEmsInterrupt, regs);
    return regs;
  }
  // The page count goes in through BX and the handle comes back in DX. A refusal fails the test
  // but does not end it, and the value returned is then no usable handle.
  std::uint16_t Allocate(std::uint16_t pages) {
    const Registers regs = Call(kEmsAllocatePages, pages);
    EXPECT_EQ(regs.AH(), kEmsOk) << "allocating " << pages;
    return regs.DX;
  }
  // BX carries the logical page, DX the handle and AL the physical page. The status is returned
  // unchecked, so that callers can also test refusals.
  std::uint8_t Map(std::uint16_t handle, std::uint16_t page, std::uint8_t physical = 0) {
    return Call(kEmsMapPage, page, handle, physical).AH();
  }
  std::span<std::uint8_t> Frame() { return table.Memory(Call(kEmsGetPageFrame).BX); }

  std::shared_ptr<EmsManager> manager;
  VectorTable table;
};

TEST_F(EmsEmulation, IsFoundByItsDeviceHeaderAndShowsItsFrame) {
  const FarPointer vector = table.GetVector(kEmsInterrupt);
  EXPECT_EQ(vector, (FarPointer{kEmsDriverSegment, kEmsEntryOffset}));
  // Only the segment is taken from the vector; the name sits at its own fixed offset in that
  // segment, not at the entry point.
  const std::span<std::uint8_t> name = table.Memory(vector.segment, kEmsDeviceNameOffset);
  ASSERT_GE(name.size(), 8U);
  EXPECT_EQ(std::string(name.begin(), name.begin() + 8), "EMMXXXX0");

  const Registers frame = Call(kEmsGetPageFrame);
  EXPECT_EQ(frame.AH(), kEmsOk);
  EXPECT_EQ(frame.BX, kEmsFrameSegment);
  // Memory() runs to the end of the mapping, so the frame's start shows all four physical pages. A
  // segment 0x400 higher lies 0x400 * 16 = 16384 bytes on, one page further, and shows three.
  EXPECT_EQ(table.Memory(frame.BX).size(), 4 * kEmsPageSize);
  // Physical page 1 is reachable from its own segment too.
  EXPECT_EQ(table.Memory(kEmsFrameSegment + 0x400).size(), 3 * kEmsPageSize);
  EXPECT_EQ(manager->total_pages(), 8);
  EXPECT_EQ(manager->free_pages(), 8);
}

TEST_F(EmsEmulation, AllocationIsAllOrNothing) {
  // The rows run in order against 6 free pages. Asking for 9 exceeds the total of 8, while 7
  // exceeds only what is free, so the two get different statuses. The row that succeeds must stay
  // last, since it takes all that is left.
  struct Row {
    std::uint16_t pages;
    std::uint8_t status;
  } rows[] = {
      {0, kEmsZeroPages},    {9, kEmsMoreThanTotal}, {0xFFFF, kEmsMoreThanTotal},
      {7, kEmsMoreThanFree},  // 2 of the 8 are taken below
      {6, kEmsOk},
  };
  const std::uint16_t first = Allocate(2);
  for (const Row& row : rows) {
    const std::uint16_t free_before = manager->free_pages();
    const std::size_t handles_before = manager->open_handles();
    // DX goes in with a marker value, so a refused call that wrote a handle anyway would show.
    const Registers regs = Call(kEmsAllocatePages, row.pages, 0x7777);
    EXPECT_EQ(regs.AH(), row.status) << row.pages << " pages";
    if (row.status == kEmsOk) {
      EXPECT_NE(regs.DX, first);
      EXPECT_EQ(manager->free_pages(), free_before - row.pages);
    } else {
      EXPECT_EQ(regs.DX, 0x7777) << row.pages << " pages: DX is left alone";
      EXPECT_EQ(manager->free_pages(), free_before) << row.pages << " pages";
      EXPECT_EQ(manager->open_handles(), handles_before) << row.pages << " pages";
    }
  }
}

TEST_F(EmsEmulation, PagesKeepTheirDataAcrossMappings) {
  const std::uint16_t a = Allocate(3);
  const std::uint16_t b = Allocate(2);
  // Taken once and read after every later mapping: the frame stays at the same address while the
  // pages behind it change.
  std::span<std::uint8_t> frame = Frame();
  // Fill every logical page through physical page 0 with a byte of its own.
  for (std::uint16_t page = 0; page < 3; ++page) {
    ASSERT_EQ(Map(a, page), kEmsOk);
    std::memset(frame.data(), 0x10 + page, kEmsPageSize);
  }
  for (std::uint16_t page = 0; page < 2; ++page) {
    ASSERT_EQ(Map(b, page), kEmsOk);
    std::memset(frame.data(), 0x20 + page, kEmsPageSize);
  }
  for (std::uint16_t page = 0; page < 3; ++page) {
    ASSERT_EQ(Map(a, page), kEmsOk);
    EXPECT_EQ(frame[0], 0x10 + page) << "handle a, page " << page;
    // The last byte is checked as well as the first, so a page that was only partly kept would
    // fail.
    EXPECT_EQ(frame[kEmsPageSize - 1], 0x10 + page) << "handle a, page " << page;
  }
  // The same page seen through another physical page.
  ASSERT_EQ(Map(b, 1, 3), kEmsOk);
  // Physical page 3 starts three page sizes into the frame; 0x21 was written to this logical page
  // while it was mapped at physical page 0.
  EXPECT_EQ(frame[3 * kEmsPageSize], 0x21);
}

TEST_F(EmsEmulation, SavedMapComesBackAndGuardsTheFree) {
  const std::uint16_t a = Allocate(1);
  const std::uint16_t b = Allocate(1);
  std::span<std::uint8_t> frame = Frame();
  ASSERT_EQ(Map(b, 0), kEmsOk);
  frame[0] = 0xBB;
  // Handle a is mapped last, so its page is the one in view when the map is saved. The two bytes
  // differ, so frame[0] tells which page is showing.
  ASSERT_EQ(Map(a, 0), kEmsOk);
  frame[0] = 0xAA;

  EXPECT_EQ(Call(kEmsSavePageMap, 0, a).AH(), kEmsOk);
  EXPECT_EQ(Call(kEmsSavePageMap, 0, a).AH(), kEmsMapAlreadySaved);
  ASSERT_EQ(Map(b, 0), kEmsOk);
  EXPECT_EQ(frame[0], 0xBB);
  // The saved map blocks the free until it is restored. Restoring also uses it up, which is why a
  // second restore is refused and the free then succeeds.
  EXPECT_EQ(Call(kEmsFreePages, 0, a).AH(), kEmsMapStillSaved);
  EXPECT_EQ(Call(kEmsRestorePageMap, 0, a).AH(), kEmsOk);
  EXPECT_EQ(frame[0], 0xAA);
  EXPECT_EQ(Call(kEmsRestorePageMap, 0, a).AH(), kEmsNoSavedMap);

  EXPECT_EQ(Call(kEmsFreePages, 0, a).AH(), kEmsOk);
  EXPECT_EQ(Call(kEmsFreePages, 0, b).AH(), kEmsOk);
  EXPECT_EQ(manager->open_handles(), 0U);
  EXPECT_EQ(manager->free_pages(), manager->total_pages());
  // A freed page is no longer in view.
  EXPECT_EQ(frame[0], 0);
}

TEST_F(EmsEmulation, RefusesBadRequests) {
  // Two pages make 0 and 1 the valid logical pages, so page 2 is the first one past the end.
  const std::uint16_t handle = Allocate(2);
  struct Row {
    const char* what;
    std::uint8_t function;
    std::uint16_t bx;
    std::uint16_t dx;
    std::uint8_t al;
    std::uint8_t status;
  } rows[] = {
      {"map, handle never given", kEmsMapPage, 0, 99, 0, kEmsBadHandle},
      {"map, system handle 0", kEmsMapPage, 0, 0, 0, kEmsBadHandle},
      {"map, page past the end", kEmsMapPage, 2, handle, 0, kEmsBadLogicalPage},
      {"map, last page", kEmsMapPage, 1, handle, 0, kEmsOk},
      {"map, physical page 4", kEmsMapPage, 0, handle, 4, kEmsBadPhysicalPage},
      {"free, handle never given", kEmsFreePages, 0, 98, 0, kEmsBadHandle},
      {"save, handle never given", kEmsSavePageMap, 0, 98, 0, kEmsBadHandle},
      {"restore, nothing saved", kEmsRestorePageMap, 0, handle, 0, kEmsNoSavedMap},
      {"get status (40h), not offered", 0x40, 0, 0, 0, kEmsBadFunction},
      {"unknown function", 0x99, 0, 0, 0, kEmsBadFunction},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Call(row.function, row.bx, row.dx, row.al).AH(), row.status) << row.what;
  }
  // An unknown function touches nothing but AH.
  Registers regs;
  regs.AX = 0x9912;
  regs.BX = 1;
  regs.CX = 2;
  regs.DX = 3;
  regs.ES = 4;
  table.Interrupt(kEmsInterrupt, regs);
  Registers expected = regs;
  expected.AX = 0x8412;
  EXPECT_EQ(regs, expected);
}

TEST(EmsHostSetting, UldEmsKbDecidesTheManager) {
  struct Row {
    std::optional<std::string> value;
    // No value means no manager is installed; 0 means one is installed that has no pages.
    std::optional<std::uint32_t> kilobytes;
    // Whole 16 KB pages only: 40 KB gives 2 with 8 KB left over, 256 KB gives 16.
    std::uint16_t pages;  // of the manager the host table holds
  } rows[] = {
      {std::nullopt, std::nullopt, 0},
      {"", std::nullopt, 0},
      {"abc", std::nullopt, 0},
      {"64k", std::nullopt, 0},
      {"-16", std::nullopt, 0},
      {"0", 0, 0},
      {"40", 40, 2},  // partial pages do not count
      {"256", 256, 16},
      {"99999999999", kEmsMaxKilobytes, 2048},
  };
  for (const Row& row : rows) {
    ScopedEnv env("ULD_EMS_KB", row.value);
    const std::string label = row.value.value_or("(unset)");
    EXPECT_EQ(HostEmsKilobytes(), row.kilobytes) << label;
    // Opened after the variable is set, and anew for each row, so pages allocated in one row do
    // not count in the next.
    std::unique_ptr<VectorTable> table = OpenHostVectorTable();
    const FarPointer vector = table->GetVector(kEmsInterrupt);
    EXPECT_EQ(vector.segment != 0, row.kilobytes.has_value()) << label;
    if (!row.kilobytes) continue;
    // Ask the manager itself how much it has: more than it has is refused, all of it is not.
    Registers regs;
    regs.SetAH(kEmsAllocatePages);
    regs.BX = static_cast<std::uint16_t>(row.pages + 1);
    table->Interrupt(kEmsInterrupt, regs);
    EXPECT_EQ(regs.AH(), kEmsMoreThanTotal) << label;
    // The function must be loaded again, because the refusal above left its status in AH.
    regs.SetAH(kEmsAllocatePages);
    regs.BX = row.pages;
    table->Interrupt(kEmsInterrupt, regs);
    EXPECT_EQ(regs.AH(), row.pages == 0 ? kEmsZeroPages : kEmsOk) << label;
  }
}

TEST(VectorTable, MemoryIsFoundFromAnySegmentInsideAMapping) {
  std::uint8_t bytes[64] = {};
  // Each byte holds its own index, so the first byte of a result tells how far into the mapping it
  // starts.
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  VectorTable table;
  table.MapSegment(0x1000, bytes);
  // Addresses are segment * 16 + offset. 1001:0000 lies 16 bytes in and leaves 48, 1003:000F
  // reaches the last byte, and 0FFF:0010 is the same address as 1000:0000, while 0FFF:000F falls
  // one byte short of it.
  struct Row {
    std::uint16_t segment;
    std::uint16_t offset;
    std::size_t size;  // 0: nothing there
    std::uint8_t first;
  } rows[] = {
      {0x1000, 0, 64, 0}, {0x1000, 10, 54, 10}, {0x1001, 0, 48, 16}, {0x1003, 15, 1, 63},
      {0x1004, 0, 0, 0},  {0x0FFF, 15, 0, 0},   {0x0FFF, 16, 64, 0}, {0x2000, 0, 0, 0},
  };
  for (const Row& row : rows) {
    const std::span<std::uint8_t> memory = table.Memory(row.segment, row.offset);
    EXPECT_EQ(memory.size(), row.size) << std::hex << row.segment << ":" << row.offset;
    if (!memory.empty()) {
      EXPECT_EQ(memory[0], row.first) << std::hex << row.segment;
    }
  }
  // A vector without a handler answers nothing.
  table.SetVector(0x67, FarPointer{0x1000, 0});
  Registers regs;
  regs.AX = 0x4300;
  table.Interrupt(0x67, regs);
  EXPECT_EQ(regs.AX, 0x4300);
  EXPECT_EQ(table.GetVector(0x68), FarPointer{});
}

}  // namespace
}  // namespace platform
