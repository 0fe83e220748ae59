/*
 * Runs batches of uploads through the update record calls and compares the bytes that land in a
 * host file. The helper Uploads keeps the order the code needs: start the record, add the uploads
 * one by one, finish the batch. Records then turns the file back into pairs of counters. Tests
 * that must stop between these steps, or make the open or the write fail, call the steps
 * themselves, and the last two contend for the file's lock with another holder. Appends accumulate
 * in the file, so a test that repeats a run has to remove it first.
 */
#include "door/upload/update_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "door/door.h"
#include "door/prepare_run.h"
#include "platform/process/delay.h"
#include "tests/support/door_fixture.h"

namespace door {
namespace {

using testing_support::DoorFixture;
using testing_support::EndsWith;
using testing_support::HostExists;
using testing_support::ReadHostFile;
using testing_support::WriteHostFile;

struct Decoded {
  std::uint16_t count;
  std::uint16_t kilobytes;
};

// Both bytes go through an unsigned type because char may be signed. The 14464 expected below is
// stored as 80h 38h, and a sign-extended 80h would turn it into FF80h.
std::uint16_t At16(const std::string& file, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(file[at]) |
                                    (static_cast<std::uint8_t>(file[at + 1]) << 8));
}

// Steps through whole records only, so trailing bytes of a torn record are silently left out: 700
// bytes give two entries. Tests that care about a tail check the file size as well.
std::vector<Decoded> Records(const std::string& file) {
  std::vector<Decoded> out;
  for (std::size_t at = 0; at + kUpdateRecordSize <= file.size(); at += kUpdateRecordSize) {
    out.push_back({At16(file, at + kUpdUploadCount), At16(file, at + kUpdKilobytes)});
  }
  return out;
}

bool operator==(const Decoded& a, const Decoded& b) {
  return a.count == b.count && a.kilobytes == b.kilobytes;
}

void PrintTo(const Decoded& d, std::ostream* os) {
  *os << d.count << " uploads/" << d.kilobytes << " kB";
}

class UpdateFile : public ::testing::Test, public DoorFixture {
 protected:
  UpdateFile() {
    testing_support::MakeHostDir(Host("QUICKBBS"));
    config.SetFileDoorUpdFile("C:\\QUICKBBS\\FILEDOOR.UPD");
    door = MakeDoor();
    // Two different bytes, so that a swapped byte order shows in the layout test.
    door->run().UserNumber = 0x1234;
    door->run().CallerName = "Joe Caller";
  }
  std::string UpdFile() { return ReadHostFile(Host("QUICKBBS/FILEDOOR.UPD")); }
  // Starting zeroes both counters, so nothing is carried over from an earlier call. The results of
  // adding and finishing are dropped; callers judge by the file.
  void Uploads(const std::vector<std::uint16_t>& kilobytes) {
    StartUpdateRecord(*door);
    for (std::uint16_t kb : kilobytes) AddToUpdateRecord(*door, kb);
    FinishUpdateRecord(*door);
  }

  // Destroyed before the DoorFixture base, so the fixture's config outlives the door.
  std::unique_ptr<Door> door;
};

TEST_F(UpdateFile, RecordLayoutByteForByte) {
  Uploads({10, 20, 30});
  std::string expected(kUpdateRecordSize, '\0');
  expected[0] = 1;
  expected[1] = 0x34;
  expected[2] = 0x12;
  expected.replace(3, 10, "Joe Caller");
  expected[299] = 3;
  expected[301] = 60;
  expected[307] = 0x4A;
  expected[308] = 0x53;
  EXPECT_EQ(UpdFile(), expected);
}

TEST_F(UpdateFile, BatchesOfTwenty) {
  struct Case {
    std::size_t uploads;
    std::uint16_t each_kb;
    std::vector<Decoded> records;
  };
  const Case cases[] = {
      {45, 1, {{20, 20}, {20, 20}, {5, 5}}},
      {20, 2, {{20, 40}}},
      {21, 0, {{20, 0}, {1, 0}}},  // uploads credited 0 kB still count
      {0, 1, {}},
      {2, 40000, {{2, 14464}}},  // the sum keeps 16 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.uploads) + " uploads of " + std::to_string(c.each_kb) + " kB");
    std::remove(Host("QUICKBBS/FILEDOOR.UPD").c_str());
    Uploads(std::vector<std::uint16_t>(c.uploads, c.each_kb));
    if (c.records.empty()) {
      EXPECT_FALSE(HostExists(Host("QUICKBBS/FILEDOOR.UPD"))) << "left untouched";
    } else {
      EXPECT_EQ(Records(UpdFile()), c.records);
      EXPECT_EQ(UpdFile().size() % kUpdateRecordSize, 0u);
    }
  }
}

TEST_F(UpdateFile, TwentiethUploadWritesAtOnce) {
  StartUpdateRecord(*door);
  for (int i = 0; i < 19; ++i) AddToUpdateRecord(*door, 1);
  EXPECT_FALSE(HostExists(Host("QUICKBBS/FILEDOOR.UPD")));
  AddToUpdateRecord(*door, 1);
  EXPECT_EQ(Records(UpdFile()), (std::vector<Decoded>{{20, 20}}));
  // The 20th upload has already set the count back to 0, so finishing appends nothing.
  FinishUpdateRecord(*door);
  EXPECT_EQ(UpdFile().size(), kUpdateRecordSize) << "nothing more at the end";
}

// 700 / 325 gives 2 whole records, so the append goes to byte 650 and covers the 50 torn bytes;
// the file ends at 975.
TEST_F(UpdateFile, IncompleteLastRecordIsOverwritten) {
  std::string old(700, 'x');
  WriteHostFile(Host("QUICKBBS/FILEDOOR.UPD"), old);
  Uploads({7});
  std::string now = UpdFile();
  ASSERT_EQ(now.size(), 650 + kUpdateRecordSize);
  EXPECT_EQ(now.substr(0, 650), old.substr(0, 650));
  EXPECT_EQ(At16(now, 650 + kUpdUploadCount), 1);
}

// The name field covers bytes 3 to 38. At most 35 characters are copied, which leaves byte 38 at
// the zero the record was initialised with.
TEST_F(UpdateFile, LongestNameKeepsOneZero) {
  door->run().CallerName = std::string(35, 'N');
  Uploads({1});
  std::string rec = UpdFile();
  EXPECT_EQ(rec.substr(3, 35), std::string(35, 'N'));
  EXPECT_EQ(rec[38], '\0');
}

// A read-only file fails to open with an error other than "file not found", so creation is not
// tried and the old bytes stay. In the second half the directory is missing, so creating the file
// fails too.
TEST_F(UpdateFile, UnusableFileIsFatalAndNeverEmptied) {
  WriteHostFile(Host("QUICKBBS/FILEDOOR.UPD"), std::string(kUpdateRecordSize, 'k'));
  testing_support::SetHostMode(Host("QUICKBBS/FILEDOOR.UPD"), 0444);
  StartUpdateRecord(*door);
  AddToUpdateRecord(*door, 5);
  EXPECT_EQ(EndsWith([&] { FinishUpdateRecord(*door); }), kExitFatal);
  EXPECT_EQ(UpdFile(), std::string(kUpdateRecordSize, 'k'));
  EXPECT_EQ(ReadHostFile(Host("BBS/ULD.LOG")),
            "07-Mar-90 21:45  ULD ERROR --> Unable to create C:\\QUICKBBS\\FILEDOOR.UPD\r\n");

  config.SetFileDoorUpdFile("C:\\NODIR\\FILEDOOR.UPD");
  auto other = MakeDoor();
  StartUpdateRecord(*other);
  AddToUpdateRecord(*other, 5);
  EXPECT_EQ(EndsWith([&] { FinishUpdateRecord(*other); }), kExitFatal);
}

TEST_F(UpdateFile, FullDiskLeavesWholeRecordsAndSaysWhatWasNotCredited) {
  testing_support::ScopedTmpfs full(Host("SMALL"), 16 * 1024);
  if (!full.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
  config.SetFileDoorUpdFile("C:\\SMALL\\FILEDOOR.UPD");
  auto small = MakeDoor();
  ASSERT_EQ(EndsWith([&] { PrepareRun(*small); }), std::nullopt);  // the local screen
  small->run().CallerName = "Joe Caller";
  // Twelve whole records and a torn one end 4 bytes short of a page; the disk is full.
  const std::string before = std::string(12 * kUpdateRecordSize + 192, 'k');
  WriteHostFile(Host("SMALL/FILEDOOR.UPD"), before);
  testing_support::FillDisk(Host("SMALL/FILL"));
  StartUpdateRecord(*small);
  AddToUpdateRecord(*small, 60);
  AddToUpdateRecord(*small, 7);
  EXPECT_EQ(EndsWith([&] { FinishUpdateRecord(*small); }), std::nullopt) << "not fatal";
  const std::string after = ReadHostFile(Host("SMALL/FILEDOOR.UPD"));
  EXPECT_EQ(after.size() % kUpdateRecordSize, 0u);
  // The new record starts at byte 3900 and would need to reach 4225. Cutting back to 3900 removes
  // the failed write together with the 192 torn bytes that were there before.
  EXPECT_TRUE(after == before.substr(0, 12 * kUpdateRecordSize));
  const std::string message =
      "Unable to write C:\\SMALL\\FILEDOOR.UPD: 2 upload(s), 67 kb of Joe Caller kept for the next "
      "run";
  EXPECT_EQ(ReadHostFile(Host("BBS/ULD.LOG")), "07-Mar-90 21:45  " + message + "\r\n");
  EXPECT_NE(console_output->find(message), std::string::npos) << *console_output;
}

TEST_F(UpdateFile, WaitsWhileAnotherProgramLocksTheFile) {
  WriteHostFile(Host("QUICKBBS/FILEDOOR.UPD"), "");
  testing_support::ForeignLock filedoor(Host("QUICKBBS/FILEDOOR.UPD"));
  ASSERT_TRUE(filedoor.held());
  std::atomic<bool> done{false};
  // Up to the join only EXPECT checks are used: a failed ASSERT would leave the test with the
  // thread still joinable, which terminates the program.
  std::thread append([&] {
    Uploads({10});
    done = true;
  });
  platform::Delay(300);
  EXPECT_FALSE(done) << "appended while FileDoor held its lock";
  EXPECT_EQ(UpdFile(), "");
  // Must come before the join, since the appending thread is blocked until the lock is free.
  filedoor.Release();
  append.join();
  EXPECT_EQ(Records(UpdFile()), std::vector<Decoded>({{1, 10}}));
}

TEST_F(UpdateFile, NodesAppendingTogetherKeepEveryRecordWhole) {
  auto second = MakeDoor();
  second->run().UserNumber = 2;
  door->run().UserNumber = 1;
  auto append_many = [](Door* d) {
    StartUpdateRecord(*d);
    // 200 / 20 leaves no incomplete batch, so no finishing call is needed.
    for (int i = 0; i < 200; ++i) AddToUpdateRecord(*d, 20);  // ten records
  };
  // Two nodes are two processes: the second appends in its own while the first appends here.
  testing_support::OtherNode node([&] { append_many(second.get()); });
  append_many(door.get());
  ASSERT_TRUE(node.Wait());
  std::string file = UpdFile();
  // A slot written by both nodes would leave the file shorter than 20 records.
  ASSERT_EQ(file.size(), 20 * kUpdateRecordSize);
  int from_first = 0;
  for (std::size_t at = 0; at < file.size(); at += kUpdateRecordSize) {
    EXPECT_EQ(At16(file, at + kUpdUploadCount), 20);
    EXPECT_EQ(file[at + kUpdSignature], 0x4A);
    from_first += At16(file, at + kUpdUserNumber) == 1;
  }
  EXPECT_EQ(from_first, 10);
}

}  // namespace
}  // namespace door
