// The arena that holds the door's image: placement, release and reclaim on real host memory.
#include "platform/memory/arena.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

struct Record {
  std::uint8_t flag = 7;
  std::uint32_t count = 42;
  std::array<char, 13> name{};
};

TEST(Arena, HandsOutAlignedZeroedMemoryUntilFull) {
  std::unique_ptr<Arena> arena = Arena::Create(10000);
  ASSERT_NE(arena, nullptr);
  EXPECT_EQ(arena->capacity() % static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), 0U);
  EXPECT_GE(arena->capacity(), 10000U);
  EXPECT_EQ(arena->used(), 0U);

  auto* byte = arena->New<std::uint8_t>();
  auto* record = arena->New<Record>();
  ASSERT_NE(byte, nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record) % alignof(Record), 0U);
  EXPECT_EQ(record->flag, 7);  // constructed, not merely zeroed
  EXPECT_EQ(record->count, 42U);
  EXPECT_EQ(arena->used(), reinterpret_cast<std::uint8_t*>(record + 1) - arena->base());

  auto* words = arena->NewArray<std::uint64_t>(100);
  ASSERT_NE(words, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(words[i], 0U);

  // What does not fit is refused and leaves the arena as it was.
  const std::uint32_t used = arena->used();
  EXPECT_EQ(arena->NewArray<std::uint8_t>(arena->capacity()), nullptr);
  EXPECT_EQ(arena->NewArray<std::uint64_t>(SIZE_MAX / 4), nullptr);
  EXPECT_EQ(arena->used(), used);
  EXPECT_NE(arena->NewArray<std::uint8_t>(arena->capacity() - used), nullptr);
  EXPECT_EQ(arena->New<std::uint8_t>(), nullptr);
}

TEST(Arena, ReleaseDropsTheMemoryAndReclaimGivesItBackAtTheSameAddresses) {
  std::unique_ptr<Arena> arena = Arena::Create(1 << 20);
  ASSERT_NE(arena, nullptr);
  std::uint8_t* data = arena->NewArray<std::uint8_t>(300000);
  std::memset(data, 0x5A, 300000);
  const std::uint8_t* base = arena->base();
  EXPECT_GE(arena->ResidentBytes(), 300000U);

  ASSERT_TRUE(arena->Release().ok());
  EXPECT_TRUE(arena->released());
  EXPECT_EQ(arena->ResidentBytes(), 0U);
  EXPECT_EQ(arena->New<std::uint8_t>(), nullptr);  // nothing is handed out while released

  ASSERT_TRUE(arena->Reclaim().ok());
  EXPECT_FALSE(arena->released());
  EXPECT_EQ(arena->base(), base);
  EXPECT_EQ(arena->used(), 300000U);
  // The memory is there again, empty: the contents are the caller's to bring back.
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(data[299999], 0);
  data[299999] = 1;
  EXPECT_TRUE(arena->Reclaim().ok());  // without a release: nothing happens
  EXPECT_EQ(data[299999], 1);
}

TEST(Arena, TrimDropsOnlyThePagesAboveThePartInUse) {
  std::unique_ptr<Arena> arena = Arena::Create(1 << 20);
  ASSERT_NE(arena, nullptr);
  std::uint8_t* data = arena->NewArray<std::uint8_t>(5000);
  std::memset(data, 0x11, 5000);
  // Touch a page far above the part in use, as a stray write would.
  data[600000] = 0x22;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t in_use = (5000 + page - 1) / page * page;
  EXPECT_EQ(arena->ResidentBytes(), in_use + page);
  arena->Trim();
  EXPECT_EQ(arena->ResidentBytes(), in_use);
  EXPECT_EQ(data[4999], 0x11);
}

}  // namespace
}  // namespace platform
