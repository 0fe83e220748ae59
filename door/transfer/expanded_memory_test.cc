/*
 * Checks detection on hand-made segments and on the host's vector table, then the manager calls
 * against an EmsManager with four pages. Detection depends only on the device name, while the
 * calls are judged by EmsStatus and by the manager's own counts of handles and free pages.
 */
#include "door/transfer/expanded_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/memory/ems.h"
#include "tests/support/endpoints.h"

namespace door {
namespace {

using testing_support::ScopedEnv;

TEST(DetectEms, LooksForTheDeviceNameAtOffsetTenOfTheVectorsSegment) {
  struct Row {
    const char* name;
    std::size_t offset;
    std::size_t segment_size;  // bytes mapped at the segment
    bool present;
  } rows[] = {
      {"EMMXXXX0", 10, 32, true},  {"emmxxxx0", 10, 32, false}, {"EMMXXXX0", 11, 32, false},
      {"EMMXXXX0", 9, 32, false},  {"EMMXXXX1", 10, 32, false}, {"EMMQXMS0", 10, 32, false},
      {"EMMXXXX0", 10, 17, false},  // the segment ends before the last letter
      {"EMMXXXX0", 10, 18, true},
  };
  for (const Row& row : rows) {
    std::array<std::uint8_t, 32> header{};
    std::memcpy(header.data() + row.offset, row.name, 8);
    platform::VectorTable vectors;
    // Only segment_size bytes of the header are mapped, so the name can be in the array and still
    // lie partly out of reach: 10 + 8 = 18 bytes are the least that work.
    vectors.MapSegment(0x0C00, std::span<std::uint8_t>(header.data(), row.segment_size));
    vectors.SetVector(platform::kEmsInterrupt, platform::FarPointer{0x0C00, 0x0040});
    ExpandedMemory ems{&vectors};
    // A non-zero start value shows that DetectEms clears the status when it finds a manager and
    // leaves it alone otherwise.
    ems.EmsStatus = 0x88;
    DetectEms(ems);
    EXPECT_EQ(ems.EmsPresent, row.present) << row.name << " at " << row.offset;
    EXPECT_EQ(ems.EmsStatus, row.present ? 0 : 0x88) << row.name << " at " << row.offset;
  }
}

TEST(DetectEms, FindsTheHostManagerOnlyWhenUldEmsKbIsSet) {
  struct Row {
    std::optional<std::string> setting;
    // "0" counts as set, so a manager can be present without a promise of pages; an empty or
    // non-numeric setting gives none.
    bool present;
  } rows[] = {{std::nullopt, false}, {"", false}, {"x", false}, {"0", true}, {"1024", true}};
  for (const Row& row : rows) {
    ScopedEnv env("ULD_EMS_KB", row.setting);
    std::unique_ptr<platform::VectorTable> vectors = platform::OpenHostVectorTable();
    ExpandedMemory ems{vectors.get()};
    DetectEms(ems);
    EXPECT_EQ(ems.EmsPresent, row.present) << row.setting.value_or("(unset)");
  }
  // The vectors pointer is null here, which DetectEms must take as no manager.
  ExpandedMemory without_vectors;
  DetectEms(without_vectors);
  EXPECT_FALSE(without_vectors.EmsPresent);
}

class EmsCalls : public ::testing::Test {
 protected:
  EmsCalls() {
    // The manager has to be installed before DetectEms looks, or EmsPresent would stay false.
    platform::EmsManager::Install(manager, vectors);
    DetectEms(ems);
  }
  std::shared_ptr<platform::EmsManager> manager = platform::EmsManager::Create(64);  // 4 pages
  platform::VectorTable vectors;
  ExpandedMemory ems{&vectors};
};

TEST_F(EmsCalls, AllocatingMoreThanIsFreeLeavesNothingAllocated) {
  ASSERT_TRUE(ems.EmsPresent);
  // One page more than the four that exist: the request must be refused whole, not met in part.
  EmsAllocate(ems, 5);
  EXPECT_NE(ems.EmsStatus, 0);
  EXPECT_EQ(manager->open_handles(), 0U);
  EXPECT_EQ(manager->free_pages(), 4);

  // A success after a failure reads 0 again, and the handle works.
  const std::uint16_t handle = EmsAllocate(ems, 4);
  EXPECT_EQ(ems.EmsStatus, 0);
  EXPECT_EQ(manager->free_pages(), 0);
  EmsAllocate(ems, 1);
  EXPECT_NE(ems.EmsStatus, 0);
  EXPECT_EQ(manager->open_handles(), 1U);

  EmsSaveMap(ems, handle);
  EXPECT_EQ(ems.EmsStatus, 0);
  EmsRestoreMap(ems, handle);
  EXPECT_EQ(ems.EmsStatus, 0);
  EmsFree(ems, handle);
  EXPECT_EQ(ems.EmsStatus, 0);
  EXPECT_EQ(manager->open_handles(), 0U);
  // The handle ended with the first free, so a second one must be refused.
  EmsFree(ems, handle);
  EXPECT_EQ(ems.EmsStatus, platform::kEmsBadHandle);
}

TEST(EmsCallsWithoutManager, ReportANonZeroStatus) {
  platform::VectorTable vectors;  // nothing at vector 67h
  ExpandedMemory ems{&vectors};
  DetectEms(ems);
  EXPECT_FALSE(ems.EmsPresent);
  // Calling in spite of the failed detection must not look like success, or the returned handle
  // would be taken as good.
  EmsAllocate(ems, 1);
  EXPECT_NE(ems.EmsStatus, 0);
}

}  // namespace
}  // namespace door
