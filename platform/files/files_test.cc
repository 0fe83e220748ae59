// Tests of DOS file behaviour against real temporary directories: handles, attributes, erase,
// rename, directories, dates and the 8.3 view of a directory. The tests run as root, so every
// read-only case rests on the mode bits, never on access().
#include "platform/files/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/files/paths.h"
#include "platform/process/clock.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using testing_support::HostExists;
using testing_support::HostMode;
using testing_support::HostMtime;
using testing_support::MakeHostDir;
using testing_support::ReadHostFile;
using testing_support::ScopedCwd;
using testing_support::ScopedDrives;
using testing_support::ScopedTempDir;
using testing_support::SetHostMode;
using testing_support::SetHostMtime;
using testing_support::WriteHostFile;

using testing_support::ScopedTimeZone;

// Date in the upper 16 bits, time in the lower 16, so one integer comparison covers a whole
// timestamp and a later moment gives a larger number. The casts narrow silently: the year must fit
// 16 bits and the other parts 8. DOS keeps seconds in steps of two, so callers that expect an
// exact round trip pass even seconds.
std::uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  DosDate date{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
               static_cast<std::uint8_t>(day), 0};
  DosTime time{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
               static_cast<std::uint8_t>(second), 0};
  return (static_cast<std::uint32_t>(PackDate(date)) << 16) | PackTime(time);
}

// Builds expected values without touching the code under test. timegm reads the fields as UTC
// whatever TZ says, where mktime would follow the zone that ScopedTimeZone has set and shift the
// expectation along with the result.
std::int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm {};
  // struct tm counts years from 1900 and months from 0: February 2024 becomes 124 and 1.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&tm));
}

// DosError has to be cast before it can be printed as a number. The row printers below use this so
// that a failure message shows the DOS error number.
std::string Code(DosError error) {
  return std::to_string(static_cast<int>(error));
}

// Drive C: in a fresh temporary directory, drive D: beside it, the working directory at C:\.
//   C:\DATA.TXT  "hello"        C:\RO.TXT  "readonly", mode 0444
//   C:\OTHER.TXT "other"        C:\SUB\    an empty directory
//   C:\.hidden   "dot"
class FilesTree : public ::testing::Test {
 protected:
  // Builds the host tree first, then maps the drives onto it, then enters it. "c" is never created
  // by itself; it comes into being as the parent of "c/SUB", so dropping SUB would also take away
  // the directory the following writes need.
  FilesTree() {
    MakeHostDir(tmp_ / "c/SUB");
    MakeHostDir(tmp_ / "d");
    WriteHostFile(C("DATA.TXT"), "hello");
    WriteHostFile(C("OTHER.TXT"), "other");
    WriteHostFile(C("RO.TXT"), "readonly");
    SetHostMode(C("RO.TXT"), 0444);
    WriteHostFile(C(".hidden"), "dot");
    drives_.Map('C', tmp_ / "c");
    drives_.Map('D', tmp_ / "d");
    // The working directory can be entered once "c" exists, which is after the member initialisers
    // have run; that is why cwd_ is an optional filled in here. Tests that use relative names such
    // as "data.txt" depend on it.
    cwd_.emplace(tmp_ / "c");
  }

  // Gives a host path, not a DOS one: forward slashes, and case counts. Tests act through DOS
  // names and check the outcome through this, so a mistake in the DOS path mapping cannot hide
  // itself.
  std::string C(const std::string& relative) const { return tmp_ / ("c/" + relative); }

  // The order of these members matters. They are destroyed in reverse, cwd_ first and tmp_ last,
  // so the tree is still there while the working directory and the drive mappings that refer to it
  // are torn down.
  ScopedTempDir tmp_;
  ScopedDrives drives_;
  std::optional<ScopedCwd> cwd_;
};

// ---------------------------------------------------------------------------------------------
// Error numbers

struct ErrnoRow {
  int err;
  // The symbol is kept as text because the errno macros are plain integers and a failing row could
  // otherwise show just a number.
  const char* name;
  DosError dos;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so each overload must stay in the
// namespace of its row type. PrintToString in the SCOPED_TRACE of the loops uses it, and a failure
// then says which row it belongs to.
void PrintTo(const ErrnoRow& row, std::ostream* os) {
  *os << row.name << " should map to DOS error " << Code(row.dos);
}

// The plain mapping is not the last word for every call. ENOENT gives "file not found", yet the
// tables below expect "path not found" when a parent directory is missing; EEXIST gives "access
// denied", yet CreateNew must report "file exists". Those calls have to tell the cases apart
// themselves. The last two rows pin the fallback for zero and for a number without a mapping.
TEST(DosErrorFromErrno, MapsHostErrorsToDosNumbers) {
  const ErrnoRow rows[] = {
      {ENOENT, "ENOENT", DosError::kFileNotFound},
      {ENOTDIR, "ENOTDIR", DosError::kPathNotFound},
      {ENAMETOOLONG, "ENAMETOOLONG", DosError::kPathNotFound},
      {EMFILE, "EMFILE", DosError::kNoHandles},
      {ENFILE, "ENFILE", DosError::kNoHandles},
      {EACCES, "EACCES", DosError::kAccessDenied},
      {EPERM, "EPERM", DosError::kAccessDenied},
      {EEXIST, "EEXIST", DosError::kAccessDenied},
      {EROFS, "EROFS", DosError::kAccessDenied},
      {EISDIR, "EISDIR", DosError::kAccessDenied},
      {ENOTEMPTY, "ENOTEMPTY", DosError::kAccessDenied},
      {ENOMEM, "ENOMEM", DosError::kNotEnoughMemory},
      {ENOEXEC, "ENOEXEC", DosError::kBadFormat},
      {EXDEV, "EXDEV", DosError::kNotSameDevice},
      {ENOSPC, "ENOSPC", DosError::kWriteFault},
      {EIO, "EIO", DosError::kReadFault},
      {0, "0 (no reason given)", DosError::kGeneralFailure},
      {EPROTO, "EPROTO", DosError::kGeneralFailure},
  };
  for (const ErrnoRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    EXPECT_EQ(DosErrorFromErrno(row.err), row.dos);
    // Both entry points must agree on the number, and the Status must also carry the place it was
    // given, unchanged.
    Status status = StatusFromErrno(row.err, "C:\\X");
    EXPECT_EQ(status.error(), row.dos);
    EXPECT_EQ(status.where(), "C:\\X");
  }
}

TEST(DosStatus, ToStringNamesNumberAndPlace) {
  EXPECT_EQ(Status::Ok().ToString(), "ok");
  std::string text = Status(DosError::kPathNotFound, "C:\\UP").ToString();
  EXPECT_NE(text.find("C:\\UP"), std::string::npos) << text;
  // The blanks around the 3 keep the digit from being found inside a longer number. These checks
  // look for parts of the text, so the wording around them may change freely.
  EXPECT_NE(text.find(" 3 "), std::string::npos) << text;
  EXPECT_NE(text.find("path not found"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------------------------
// Opening and creating

struct OpenRow {
  std::string path;
  OpenMode mode;
  DosError error;
};

void PrintTo(const OpenRow& row, std::ostream* os) {
  *os << "Open(\"" << row.path << "\", mode " << static_cast<int>(row.mode)
      << ") should give error " << Code(row.error);
}

// Missing leaf and missing parent are different errors: C:\SUB\MISSING.TXT is "file not found",
// C:\NODIR\X.TXT "path not found", and so is a path that runs through a file. Directories are
// refused in the modes tried, even for reading, although the host would let open() succeed on a
// directory read-only.
TEST_F(FilesTree, Open) {
  const OpenRow rows[] = {
      {"C:\\DATA.TXT", OpenMode::kRead, DosError::kNone},
      {"C:\\DATA.TXT", OpenMode::kWrite, DosError::kNone},
      {"C:\\DATA.TXT", OpenMode::kReadWrite, DosError::kNone},
      {"C:\\DATA.TXT", OpenMode::kAppend, DosError::kNone},
      {"data.txt", OpenMode::kRead, DosError::kNone},
      {"C:\\RO.TXT", OpenMode::kRead, DosError::kNone},
      {"C:\\RO.TXT", OpenMode::kWrite, DosError::kAccessDenied},
      {"C:\\RO.TXT", OpenMode::kReadWrite, DosError::kAccessDenied},
      {"C:\\RO.TXT", OpenMode::kAppend, DosError::kAccessDenied},
      {"C:\\SUB", OpenMode::kRead, DosError::kAccessDenied},
      {"C:\\SUB", OpenMode::kReadWrite, DosError::kAccessDenied},
      {"C:\\", OpenMode::kRead, DosError::kAccessDenied},
      {"C:\\MISSING.TXT", OpenMode::kRead, DosError::kFileNotFound},
      {"C:\\SUB\\MISSING.TXT", OpenMode::kWrite, DosError::kFileNotFound},
      {"C:\\NODIR\\X.TXT", OpenMode::kRead, DosError::kPathNotFound},
      {"C:\\DATA.TXT\\X", OpenMode::kRead, DosError::kPathNotFound},
      {"Q:\\X.TXT", OpenMode::kRead, DosError::kInvalidDrive},
  };
  for (const OpenRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    // A new object for each row, so is_open() below speaks of this call alone: a refused open must
    // leave the object closed.
    DosFile file;
    Status status = file.Open(row.path, row.mode);
    EXPECT_EQ(status.error(), row.error) << status.ToString();
    EXPECT_EQ(file.is_open(), row.error == DosError::kNone);
  }
  // The three refused opens for writing must not have touched the content.
  EXPECT_EQ(ReadHostFile(C("RO.TXT")), "readonly");
}

enum class CreateCall { kCreate, kCreateNew };

struct CreateRow {
  CreateCall call;
  std::string path;
  DosError error;
  // Where a call fails on a path that has no file of its own, the row names OTHER.TXT instead, as
  // a bystander that must keep its content.
  std::string host;     // the host file that the call should leave
  std::string content;  // its content afterwards
};

void PrintTo(const CreateRow& row, std::ostream* os) {
  *os << (row.call == CreateCall::kCreate ? "Create" : "CreateNew") << "(\"" << row.path
      << "\") should give error " << Code(row.error) << " and leave c/" << row.host << " = \""
      << row.content << "\"";
}

// Create empties an existing file, while CreateNew refuses one, whatever the case of the name and
// even when the file is read-only. The order of checks shows in RO.TXT: Create answers "access
// denied", CreateNew "file exists".
TEST_F(FilesTree, CreateAndCreateNew) {
  const CreateRow rows[] = {
      {CreateCall::kCreate, "C:\\New.Txt", DosError::kNone, "New.Txt", ""},  // name as given
      {CreateCall::kCreate, "C:\\DATA.TXT", DosError::kNone, "DATA.TXT", ""},
      {CreateCall::kCreate, "c:\\data.txt", DosError::kNone, "DATA.TXT", ""},  // same file
      {CreateCall::kCreate, "C:\\RO.TXT", DosError::kAccessDenied, "RO.TXT", "readonly"},
      {CreateCall::kCreate, "C:\\SUB", DosError::kAccessDenied, "OTHER.TXT", "other"},
      {CreateCall::kCreate, "C:\\NODIR\\X.TXT", DosError::kPathNotFound, "OTHER.TXT", "other"},
      {CreateCall::kCreateNew, "C:\\SUB\\Fresh.dat", DosError::kNone, "SUB/Fresh.dat", ""},
      {CreateCall::kCreateNew, "C:\\DATA.TXT", DosError::kFileExists, "DATA.TXT", "hello"},
      {CreateCall::kCreateNew, "C:\\data.txt", DosError::kFileExists, "DATA.TXT", "hello"},
      {CreateCall::kCreateNew, "C:\\RO.TXT", DosError::kFileExists, "RO.TXT", "readonly"},
      {CreateCall::kCreateNew, "C:\\NODIR\\X", DosError::kPathNotFound, "OTHER.TXT", "other"},
  };
  for (const CreateRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    // Two of the Create rows empty DATA.TXT, and later CreateNew rows expect to find "hello" in
    // it, so the content is restored before every row. The rest of the tree carries over from row
    // to row.
    WriteHostFile(C("DATA.TXT"), "hello");
    DosFile file;
    Status status =
        row.call == CreateCall::kCreate ? file.Create(row.path) : file.CreateNew(row.path);
    EXPECT_EQ(status.error(), row.error) << status.ToString();
    EXPECT_EQ(file.is_open(), status.ok());
    ASSERT_TRUE(HostExists(C(row.host)));
    EXPECT_EQ(ReadHostFile(C(row.host)), row.content);
  }
  // A host filesystem that tells case apart would gladly hold both names. Create must first look
  // for an existing entry that differs only in case and use that one.
  EXPECT_FALSE(HostExists(C("data.txt")));  // no second file beside DATA.TXT
  EXPECT_EQ(HostMode(C("RO.TXT")), 0444u);
}

TEST_F(FilesTree, CreateGivesReadWriteHandle) {
  DosFile file;
  ASSERT_TRUE(file.Create("C:\\NEW.DAT").ok());
  std::uint32_t done = 0;
  ASSERT_TRUE(file.Write("abc", 3, done).ok());
  // The write leaves the position at 3, the end of the file. Without the seek the read would
  // return nothing, and that would look like a handle that cannot read.
  ASSERT_TRUE(file.Seek(0).ok());
  char buffer[8] = {};
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, done).ok());
  EXPECT_EQ(std::string(buffer, done), "abc");
}

struct UniqueRow {
  std::string dir;
  // The directory comes back as the caller spelt it, slashes and case included. A backslash is
  // added after "C:\SUB" but not after a separator, a bare "C:" or an empty string; the last two
  // mean the current directory, here the root of C:.
  std::string prefix;  // of the DOS name that comes back
  std::string host_dir;
};

void PrintTo(const UniqueRow& row, std::ostream* os) {
  *os << "CreateUnique(\"" << row.dir << "\") should name \"" << row.prefix << "...\" in c/"
      << row.host_dir;
}

TEST_F(FilesTree, CreateUniqueMakesPrivateHiddenFile) {
  const UniqueRow rows[] = {
      {"C:\\SUB", "C:\\SUB\\", "SUB"},
      {"C:\\SUB\\", "C:\\SUB\\", "SUB"},
      {"c:/sub/", "c:/sub/", "SUB"},
      {"C:\\", "C:\\", ""},
      {"C:", "C:", ""},
      {"", "", ""},
  };
  for (const UniqueRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    // Both files are open at the same time, so the second call has to find a free name while the
    // first name is taken.
    DosFile first;
    DosFile second;
    std::string name1;
    std::string name2;
    ASSERT_TRUE(first.CreateUnique(row.dir, name1).ok());
    ASSERT_TRUE(second.CreateUnique(row.dir, name2).ok());
    EXPECT_NE(name1, name2);
    ASSERT_EQ(name1.substr(0, row.prefix.size()), row.prefix);
    const std::string leaf = name1.substr(row.prefix.size());
    ASSERT_FALSE(leaf.empty());
    EXPECT_EQ(leaf.front(), '.');
    EXPECT_EQ(leaf.find_first_of("\\/:"), std::string::npos);
    // For a file in the root there is no directory part, and the leaf stands alone; otherwise the
    // path is, for example, "SUB/" plus the leaf.
    const std::string host = C(row.host_dir.empty() ? leaf : row.host_dir + "/" + leaf);
    ASSERT_TRUE(HostExists(host));
    // Readable and writable by the owner and nobody else.
    EXPECT_EQ(HostMode(host), 0600u);
    // The name leads back to the same file, and it counts as hidden.
    std::uint32_t done = 0;
    ASSERT_TRUE(first.Write("swap", 4, done).ok());
    ASSERT_TRUE(first.Close().ok());
    EXPECT_EQ(ReadHostFile(host), "swap");
    std::uint8_t attr = 0;
    ASSERT_TRUE(GetAttributes(name1, attr).ok());
    EXPECT_NE(attr & kAttrHidden, 0);
    ASSERT_TRUE(EraseFile(name1).ok());
    ASSERT_TRUE(second.Close().ok());
    ASSERT_TRUE(EraseFile(name2).ok());
  }
}

TEST_F(FilesTree, CreateUniqueInMissingDirectory) {
  DosFile file;
  // The name is an output that is filled in on success. The marker shows that neither failure, a
  // missing directory or a file in place of one, writes to it.
  std::string name = "unchanged";
  EXPECT_EQ(file.CreateUnique("C:\\NODIR", name).error(), DosError::kPathNotFound);
  EXPECT_EQ(file.CreateUnique("C:\\DATA.TXT", name).error(), DosError::kPathNotFound);
  EXPECT_EQ(name, "unchanged");
}

// ---------------------------------------------------------------------------------------------
// Reading and writing

TEST_F(FilesTree, ReadWriteSeekSizeTruncate) {
  DosFile file;
  ASSERT_TRUE(file.Open("C:\\DATA.TXT", OpenMode::kReadWrite).ok());
  std::uint32_t done = 0;
  // Position 5 is the end of "hello", so the six bytes that follow extend the file to "hello
  // world", 11 bytes.
  ASSERT_TRUE(file.Seek(5).ok());
  ASSERT_TRUE(file.Write(" world", 6, done).ok());
  EXPECT_EQ(done, 6u);
  std::uint32_t size = 0;
  ASSERT_TRUE(file.Size(size).ok());
  EXPECT_EQ(size, 11u);

  char buffer[32] = {};
  // Position 6 is the "w". Three bytes give "wor" and move to 9; asking for 32 then gives the two
  // that remain, "ld"; the next read gives none. Reaching the end is not an error: the status
  // stays ok and the count tells.
  ASSERT_TRUE(file.Seek(6).ok());
  ASSERT_TRUE(file.Read(buffer, 3, done).ok());
  EXPECT_EQ(std::string(buffer, done), "wor");
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, done).ok());  // short only at the end
  EXPECT_EQ(std::string(buffer, done), "ld");
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, done).ok());
  EXPECT_EQ(done, 0u);

  // Truncate takes the current position as the new size. At 4 it leaves "hell"; at 8, beyond the
  // end, it grows the file by four zero bytes.
  ASSERT_TRUE(file.Seek(4).ok());
  ASSERT_TRUE(file.Truncate().ok());  // cut
  ASSERT_TRUE(file.Seek(8).ok());
  ASSERT_TRUE(file.Truncate().ok());  // and extend
  ASSERT_TRUE(file.Close().ok());
  // The length is passed explicitly because the literal contains zero bytes; built from the bare
  // pointer, the string would stop after "hell".
  EXPECT_EQ(ReadHostFile(C("DATA.TXT")), std::string("hell\0\0\0\0", 8));
  EXPECT_TRUE(file.Close().ok());  // closing twice is fine
}

TEST_F(FilesTree, HandleRefusesWhatItWasNotOpenedFor) {
  DosFile reader;
  ASSERT_TRUE(reader.Open("C:\\DATA.TXT", OpenMode::kRead).ok());
  // A value that no such call would produce, so the check below proves that a refused write sets
  // the count to 0 and does not just leave it alone.
  std::uint32_t done = 99;
  EXPECT_EQ(reader.Write("x", 1, done).error(), DosError::kAccessDenied);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(reader.Truncate().error(), DosError::kAccessDenied);
  DosFile writer;
  ASSERT_TRUE(writer.Open("C:\\DATA.TXT", OpenMode::kWrite).ok());
  char buffer[4];
  EXPECT_EQ(writer.Read(buffer, sizeof buffer, done).error(), DosError::kAccessDenied);
  // Besides the refusals, this shows that opening for writing keeps the content; emptying a file
  // is left to Create.
  EXPECT_EQ(ReadHostFile(C("DATA.TXT")), "hello");

  // For a handle that was never opened, reading and writing must fail, though no particular error
  // is demanded, while Close succeeds as it does on a handle closed twice.
  DosFile closed;
  EXPECT_FALSE(closed.Read(buffer, sizeof buffer, done).ok());
  EXPECT_FALSE(closed.Write("x", 1, done).ok());
  EXPECT_TRUE(closed.Close().ok());
}

TEST_F(FilesTree, AppendWritesLandAtEndEvenFromTwoHandles) {
  DosFile one;
  DosFile two;
  ASSERT_TRUE(one.Open("C:\\DATA.TXT", OpenMode::kAppend).ok());
  ASSERT_TRUE(two.Open("C:\\DATA.TXT", OpenMode::kAppend).ok());
  std::uint32_t done = 0;
  // The seek must not matter to an append handle: the byte goes to the end, not over the "h".
  ASSERT_TRUE(one.Seek(0).ok());
  ASSERT_TRUE(one.Write("1", 1, done).ok());
  ASSERT_TRUE(two.Write("22", 2, done).ok());
  // After its first write this handle would stand at position 6. Were that position used, "333"
  // would overwrite the "22" of the other handle and give "hello1333"; the end has to be found
  // anew at each write.
  ASSERT_TRUE(one.Write("333", 3, done).ok());
  EXPECT_EQ(ReadHostFile(C("DATA.TXT")), "hello122333");
}

TEST_F(FilesTree, MovedHandleKeepsFileAndPendingTime) {
  DosFile first;
  ASSERT_TRUE(first.Open("C:\\DATA.TXT", OpenMode::kReadWrite).ok());
  // The time is set before either move. It must travel with the handle through both the move
  // constructor and the move assignment, and each source must end up closed, so that two objects
  // never own the same host file.
  ASSERT_TRUE(first.SetTime(Packed(2001, 2, 3, 4, 5, 6)).ok());
  DosFile second(std::move(first));
  EXPECT_FALSE(first.is_open());
  ASSERT_TRUE(second.is_open());
  DosFile third;
  third = std::move(second);
  EXPECT_FALSE(second.is_open());
  std::uint32_t packed = 0;
  ASSERT_TRUE(third.GetTime(packed).ok());
  EXPECT_EQ(packed, Packed(2001, 2, 3, 4, 5, 6));
}

// On Linux /dev/full fails every write with ENOSPC. DOS programs learn of a full disk from a count
// smaller than they asked for, so Write must turn this host error into success with a count of 0,
// although the errno table maps ENOSPC to a write fault.
TEST(FilesFullDisk, WriteGivesShortCountAndNoError) {
  if (!HostExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
  ScopedDrives drives;
  // Mapping the drive onto /dev lets the DOS name D:\FULL reach the device "full" through the same
  // search without regard to case as any other name.
  drives.Map('D', "/dev");
  DosFile file;
  ASSERT_TRUE(file.Open("D:\\FULL", OpenMode::kWrite).ok());
  std::uint32_t written = 99;
  Status status = file.Write("0123456789", 10, written);
  EXPECT_TRUE(status.ok()) << status.ToString();
  EXPECT_EQ(written, 0u);
}

// ---------------------------------------------------------------------------------------------
// Dates

struct TimeRow {
  const char* tz;
  // Seconds in the rows are even because DOS cannot store odd ones; an odd value would fail the
  // exact comparison on the way back.
  int year, month, day, hour, minute, second;  // local
  std::int64_t utc;                            // the same moment in host seconds
};

void PrintTo(const TimeRow& row, std::ostream* os) {
  *os << "TZ=" << row.tz << " " << row.year << "-" << row.month << "-" << row.day << " " << row.hour
      << ":" << row.minute << ":" << row.second << " is " << row.utc;
}

// POSIX zone strings count the offset west of Greenwich as positive. "<+0530>-5:30" therefore lies
// east, and 13:45:58 there is 08:15:58 UTC; "<-10>10" lies ten hours behind, so the last seconds
// of 1999 are already 09:59:58 on 1 January 2000 in UTC. The last two rows sit at the ends of the
// DOS range.
TEST_F(FilesTree, FileTimesAreLocalPackedDates) {
  const TimeRow rows[] = {
      {"UTC0", 2024, 2, 29, 13, 45, 58, UtcSeconds(2024, 2, 29, 13, 45, 58)},
      {"<+0530>-5:30", 2024, 2, 29, 13, 45, 58, UtcSeconds(2024, 2, 29, 8, 15, 58)},
      {"<-10>10", 1999, 12, 31, 23, 59, 58, UtcSeconds(2000, 1, 1, 9, 59, 58)},
      {"UTC0", 1980, 1, 1, 0, 0, 0, UtcSeconds(1980, 1, 1, 0, 0, 0)},
      {"UTC0", 2107, 12, 31, 23, 59, 58, UtcSeconds(2107, 12, 31, 23, 59, 58)},
  };
  for (const TimeRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    // Has to be in force before any conversion of this row, in both directions, and ends with the
    // row.
    ScopedTimeZone tz(row.tz);
    const std::uint32_t packed =
        Packed(row.year, row.month, row.day, row.hour, row.minute, row.second);
    // Host time to DOS.
    SetHostMtime(C("DATA.TXT"), row.utc);
    DosFile file;
    ASSERT_TRUE(file.Open("C:\\DATA.TXT", OpenMode::kRead).ok());
    std::uint32_t got = 0;
    ASSERT_TRUE(file.GetTime(got).ok());
    EXPECT_EQ(got, packed);
    ASSERT_TRUE(file.Close().ok());
    // DOS to host time.
    SetHostMtime(C("OTHER.TXT"), 0);
    // The modification time was just set to 0, so the final check cannot pass on a leftover from
    // the previous row. Opening for reading is enough to set the time.
    ASSERT_TRUE(file.Open("C:\\OTHER.TXT", OpenMode::kRead).ok());
    ASSERT_TRUE(file.SetTime(packed).ok());
    ASSERT_TRUE(file.Close().ok());
    // Read after Close, the point by which the time must have reached the host file.
    EXPECT_EQ(HostMtime(C("OTHER.TXT")), row.utc);
  }
}

struct ClampRow {
  std::int64_t host;
  std::uint32_t packed;
};

void PrintTo(const ClampRow& row, std::ostream* os) {
  *os << "host second " << row.host << " should pack to 0x" << std::hex << row.packed;
}

// A DOS date stores the year in seven bits counted from 1980, so it runs from 1980 to 2107.
// Anything earlier, such as host second 0 in 1970, becomes the first moment, and anything later
// the last one, 23:59:58; wrapping round would give a plausible but false date. Within the range
// an odd second is rounded down, 31 to 30.
TEST_F(FilesTree, FileTimesOutsideDosRangeAreHeldAtItsEnds) {
  ScopedTimeZone tz("UTC0");
  const ClampRow rows[] = {
      {0, Packed(1980, 1, 1, 0, 0, 0)},
      {UtcSeconds(1979, 12, 31, 23, 59, 59), Packed(1980, 1, 1, 0, 0, 0)},
      {UtcSeconds(2108, 1, 1, 0, 0, 0), Packed(2107, 12, 31, 23, 59, 58)},
      {UtcSeconds(2020, 6, 15, 10, 20, 31), Packed(2020, 6, 15, 10, 20, 30)},  // 2-second steps
  };
  for (const ClampRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    SetHostMtime(C("DATA.TXT"), row.host);
    DosFile file;
    ASSERT_TRUE(file.Open("C:\\DATA.TXT", OpenMode::kRead).ok());
    std::uint32_t got = 0;
    ASSERT_TRUE(file.GetTime(got).ok());
    EXPECT_EQ(got, row.packed);
  }
}

// On the host each write moves the modification time to now. A time set through the handle must
// win over that: it is what GetTime reports after the write, and what the file carries once the
// handle is closed.
TEST_F(FilesTree, SetTimeSurvivesLaterWrites) {
  ScopedTimeZone tz("UTC0");
  const std::uint32_t packed = Packed(1995, 7, 14, 9, 30, 0);
  DosFile file;
  ASSERT_TRUE(file.Open("C:\\DATA.TXT", OpenMode::kReadWrite).ok());
  ASSERT_TRUE(file.SetTime(packed).ok());
  std::uint32_t done = 0;
  ASSERT_TRUE(file.Write("later", 5, done).ok());
  std::uint32_t got = 0;
  ASSERT_TRUE(file.GetTime(got).ok());
  EXPECT_EQ(got, packed);
  ASSERT_TRUE(file.Close().ok());
  EXPECT_EQ(HostMtime(C("DATA.TXT")), UtcSeconds(1995, 7, 14, 9, 30, 0));
}

// ---------------------------------------------------------------------------------------------
// Attributes and existence

struct AttrRow {
  std::string path;
  DosError error;
  // Compared on success alone; the 0 in the failing rows is just a filler.
  std::uint8_t attr;
};

void PrintTo(const AttrRow& row, std::ostream* os) {
  *os << "GetAttributes(\"" << row.path << "\") should give error " << Code(row.error)
      << " and attributes 0x" << std::hex << static_cast<int>(row.attr);
}

// Attributes are derived from the host entry: a plain file has the archive bit, a file without
// write bits also the read-only bit, a leading dot the hidden bit, and a directory the directory
// bit alone. "C:\.HIDDEN" also shows that names with a leading dot are found without regard to
// case.
TEST_F(FilesTree, GetAttributes) {
  const AttrRow rows[] = {
      {"C:\\DATA.TXT", DosError::kNone, kAttrArchive},
      {"data.txt", DosError::kNone, kAttrArchive},
      {"C:\\RO.TXT", DosError::kNone, kAttrArchive | kAttrReadOnly},
      {"C:\\SUB", DosError::kNone, kAttrDirectory},
      {"C:\\.HIDDEN", DosError::kNone, kAttrArchive | kAttrHidden},
      {"C:\\", DosError::kNone, kAttrDirectory},
      {"C:\\MISSING", DosError::kFileNotFound, 0},
      {"C:\\NODIR\\X", DosError::kPathNotFound, 0},
      {"Q:\\X", DosError::kInvalidDrive, 0},
  };
  for (const AttrRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    // Starts with every bit set, so a call that succeeds without storing a result cannot match any
    // row.
    std::uint8_t attr = 0xff;
    Status status = GetAttributes(row.path, attr);
    EXPECT_EQ(status.error(), row.error) << status.ToString();
    if (status.ok()) {
      EXPECT_EQ(static_cast<int>(attr), static_cast<int>(row.attr));
    }
  }
}

// Setting read-only clears the write bits of owner, group and others: 0664 becomes 0444. Taking it
// off gives back the owner's alone, so the result is 0644 and not the mode the file began with.
TEST_F(FilesTree, SetAttributesMovesWriteBits) {
  SetHostMode(C("DATA.TXT"), 0664);
  ASSERT_TRUE(SetAttributes("C:\\DATA.TXT", kAttrReadOnly | kAttrArchive).ok());
  EXPECT_EQ(HostMode(C("DATA.TXT")), 0444u);
  DosFile file;
  EXPECT_EQ(file.Open("C:\\DATA.TXT", OpenMode::kWrite).error(), DosError::kAccessDenied);
  ASSERT_TRUE(SetAttributes("C:\\DATA.TXT", kAttrArchive).ok());
  EXPECT_EQ(HostMode(C("DATA.TXT")), 0644u);
  EXPECT_TRUE(file.Open("C:\\DATA.TXT", OpenMode::kWrite).ok());
  EXPECT_EQ(SetAttributes("C:\\MISSING", 0).error(), DosError::kFileNotFound);
  EXPECT_EQ(SetAttributes("C:\\NODIR\\X", 0).error(), DosError::kPathNotFound);
}

struct ExistsRow {
  std::string path;
  bool file;
  bool dir;
};

void PrintTo(const ExistsRow& row, std::ostream* os) {
  *os << "\"" << row.path << "\" should be file " << row.file << ", directory " << row.dir;
}

// These two return a plain bool, so an unmapped drive, a path through a file and an empty name all
// come out as false instead of an error. A directory is never a file here, and the trailing
// backslash in "C:\sub\" does no harm.
TEST_F(FilesTree, FileExistsAndDirExists) {
  const ExistsRow rows[] = {
      {"C:\\DATA.TXT", true, false},  {"c:\\data.txt", true, false},
      {"C:\\RO.TXT", true, false},    {"C:\\SUB", false, true},
      {"C:\\sub\\", false, true},     {"C:\\", false, true},
      {"C:\\MISSING", false, false},  {"C:\\DATA.TXT\\X", false, false},
      {"Q:\\DATA.TXT", false, false}, {"", false, false},
  };
  for (const ExistsRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    EXPECT_EQ(FileExists(row.path), row.file);
    EXPECT_EQ(DirExists(row.path), row.dir);
  }
}

// ---------------------------------------------------------------------------------------------
// Erase, rename, directories

struct EraseRow {
  std::string path;
  DosError error;
  // Empty where there is no host file to look at afterwards.
  std::string host;  // exists before; gone afterwards exactly when the erase succeeds
};

void PrintTo(const EraseRow& row, std::ostream* os) {
  *os << "EraseFile(\"" << row.path << "\") should give error " << Code(row.error);
}

// The host decides whether a file can be deleted by its directory, not by the mode of the file, so
// unlink would remove RO.TXT without complaint. EraseFile has to check the write bits itself
// before it deletes.
TEST_F(FilesTree, EraseFile) {
  const EraseRow rows[] = {
      {"C:\\DATA.TXT", DosError::kNone, "DATA.TXT"},
      {"other.txt", DosError::kNone, "OTHER.TXT"},
      {"C:\\RO.TXT", DosError::kAccessDenied, "RO.TXT"},
      {"C:\\SUB", DosError::kAccessDenied, "SUB"},
      {"C:\\MISSING.TXT", DosError::kFileNotFound, ""},
      {"C:\\NODIR\\X.TXT", DosError::kPathNotFound, ""},
      {"Q:\\X.TXT", DosError::kInvalidDrive, ""},
  };
  for (const EraseRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    Status status = EraseFile(row.path);
    EXPECT_EQ(status.error(), row.error) << status.ToString();
    if (!row.host.empty()) {
      EXPECT_EQ(HostExists(C(row.host)), !status.ok());
    }
  }
}

// The link has no useful mode bits of its own, so whether it is read-only is judged by the file it
// leads to. The refusal must also leave the link in place.
TEST_F(FilesTree, EraseLinkToReadOnlyFileIsRefused) {
  ASSERT_EQ(symlink(C("RO.TXT").c_str(), C("LINK.TXT").c_str()), 0);
  EXPECT_EQ(EraseFile("C:\\LINK.TXT").error(), DosError::kAccessDenied);
  EXPECT_TRUE(HostExists(C("LINK.TXT")));
}

struct RenameRow {
  std::string from;
  std::string to;
  DosError error;
  std::string host_to;  // on success: holds the content the source had
};

void PrintTo(const RenameRow& row, std::ostream* os) {
  *os << "RenameFile(\"" << row.from << "\", \"" << row.to << "\") should give error "
      << Code(row.error);
}

// A successful rename changes the tree, so every row gets its own tree and not a shared fixture.
// Both drives lie in the same temporary directory and the host could move files between them; it
// is the different drive letter that brings "not same device". An existing target is always
// refused, even the source itself, where the host's rename would replace it silently.
TEST(FilesRename, Table) {
  const RenameRow rows[] = {
      {"C:\\DATA.TXT", "C:\\NEW.TXT", DosError::kNone, "c/NEW.TXT"},
      {"data.txt", "Sub\\Moved.Txt", DosError::kNone, "c/SUB/Moved.Txt"},
      {"C:\\DATA.TXT", "D:\\X.TXT", DosError::kNotSameDevice, ""},
      {"DATA.TXT", "D:X.TXT", DosError::kNotSameDevice, ""},
      {"C:\\DATA.TXT", "C:\\OTHER.TXT", DosError::kAccessDenied, ""},
      {"C:\\DATA.TXT", "C:\\other.txt", DosError::kAccessDenied, ""},  // same name but for case
      {"C:\\DATA.TXT", "C:\\DATA.TXT", DosError::kAccessDenied, ""},
      {"C:\\DATA.TXT", "C:\\SUB", DosError::kAccessDenied, ""},
      {"C:\\RO.TXT", "C:\\X.TXT", DosError::kAccessDenied, ""},
      {"C:\\MISSING.TXT", "C:\\X.TXT", DosError::kFileNotFound, ""},
      {"C:\\NODIR\\A.TXT", "C:\\X.TXT", DosError::kPathNotFound, ""},
      {"C:\\DATA.TXT", "C:\\NODIR\\X.TXT", DosError::kPathNotFound, ""},
      {"C:\\DATA.TXT", "Q:\\X.TXT", DosError::kInvalidDrive, ""},
      {"C:\\SUB", "C:\\SUB2", DosError::kNone, "c/SUB2/INNER.TXT"},
      {"C:\\SUB", "C:\\SUB\\DEEPER", DosError::kAccessDenied, ""},  // into itself
  };
  for (const RenameRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    ScopedTempDir tmp;
    MakeHostDir(tmp / "c/SUB");
    MakeHostDir(tmp / "d");
    WriteHostFile(tmp / "c/DATA.TXT", "data");
    WriteHostFile(tmp / "c/OTHER.TXT", "other");
    WriteHostFile(tmp / "c/RO.TXT", "ro");
    // The same content as DATA.TXT on purpose: the success check below expects "data" whether the
    // row moved the file or the whole directory with INNER.TXT in it.
    WriteHostFile(tmp / "c/SUB/INNER.TXT", "data");
    SetHostMode(tmp / "c/RO.TXT", 0444);
    ScopedDrives drives;
    drives.Map('C', tmp / "c");
    drives.Map('D', tmp / "d");
    ScopedCwd cwd(tmp / "c");

    Status status = RenameFile(row.from, row.to);
    EXPECT_EQ(status.error(), row.error) << status.ToString();
    if (status.ok()) {
      ASSERT_TRUE(HostExists(tmp / row.host_to));
      EXPECT_EQ(ReadHostFile(tmp / row.host_to), "data");
    } else {
      // A failed rename changes nothing.
      EXPECT_EQ(ReadHostFile(tmp / "c/DATA.TXT"), "data");
      EXPECT_EQ(ReadHostFile(tmp / "c/OTHER.TXT"), "other");
      EXPECT_EQ(ReadHostFile(tmp / "c/RO.TXT"), "ro");
      EXPECT_EQ(ReadHostFile(tmp / "c/SUB/INNER.TXT"), "data");
      // X.TXT is the target in several failing rows, and a refused rename must not leave an empty
      // or partial file behind on either drive.
      EXPECT_FALSE(HostExists(tmp / "c/X.TXT"));
      EXPECT_FALSE(HostExists(tmp / "d/X.TXT"));
    }
  }
}

// A second host filesystem under drive C: (tmpfs at /dev/shm, linked into the drive): the rename
// must still move the file, with its content, mode and date.
class FilesRenameAcrossFilesystems : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat shm;
    struct stat here;
    // The test means something only if the two places are on different devices; if /dev/shm is
    // missing or on the same device, the test is skipped, and the body does not run.
    if (::stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode) ||
        ::stat(tmp_.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
      GTEST_SKIP() << "no second filesystem at /dev/shm";
    }
    const char* old = std::getenv("TMPDIR");
    std::optional<std::string> saved;
    // Copied into a string before setenv, since the pointer from getenv may no longer be valid
    // once the variable changes. The optional keeps "not set" apart from "set but empty", so the
    // environment is put back exactly.
    if (old != nullptr) saved = old;
    setenv("TMPDIR", "/dev/shm", 1);
    // Built while TMPDIR points at /dev/shm so that this directory lands on the second filesystem.
    // tmp_ was already created in the usual place when the fixture was constructed.
    other_.emplace();
    if (saved) {
      setenv("TMPDIR", saved->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    MakeHostDir(tmp_ / "c");
    // The link puts the other filesystem inside drive C:, so both DOS names share a drive letter
    // while the host cannot rename between them in one step.
    ASSERT_EQ(symlink(other_->path().c_str(), (tmp_ / "c/OTHERFS").c_str()), 0);
    WriteHostFile(tmp_ / "c/DATA.TXT", "moving data");
    // A mode and a date that a newly made copy would not get by chance, so a move that forgets to
    // carry them over is noticed.
    SetHostMode(tmp_ / "c/DATA.TXT", 0640);
    SetHostMtime(tmp_ / "c/DATA.TXT", 1000000000);
    drives_.Map('C', tmp_ / "c");
  }

  ScopedTempDir tmp_;
  std::optional<ScopedTempDir> other_;
  ScopedDrives drives_;
};

TEST_F(FilesRenameAcrossFilesystems, CopiesWithDateAndDeletes) {
  Status status = RenameFile("C:\\DATA.TXT", "C:\\OTHERFS\\MOVED.TXT");
  ASSERT_TRUE(status.ok()) << status.ToString();
  EXPECT_FALSE(HostExists(tmp_ / "c/DATA.TXT"));
  const std::string moved = other_->path() + "/MOVED.TXT";
  EXPECT_EQ(ReadHostFile(moved), "moving data");
  EXPECT_EQ(HostMode(moved), 0640u);
  EXPECT_EQ(HostMtime(moved), 1000000000);
}

// The target is spelt in another case than the host file. The search for an existing target must
// therefore ignore case on this path too, and the refusal must come before either file is changed.
TEST_F(FilesRenameAcrossFilesystems, NeverReplacesTarget) {
  WriteHostFile(other_->path() + "/TAKEN.TXT", "taken");
  EXPECT_EQ(RenameFile("C:\\DATA.TXT", "C:\\OTHERFS\\taken.txt").error(), DosError::kAccessDenied);
  EXPECT_EQ(ReadHostFile(other_->path() + "/TAKEN.TXT"), "taken");
  EXPECT_EQ(ReadHostFile(tmp_ / "c/DATA.TXT"), "moving data");
}

struct DirRow {
  std::string path;
  DosError error;
};

void PrintTo(const DirRow& row, std::ostream* os) {
  *os << "\"" << row.path << "\" should give error " << Code(row.error);
}

// A name that is already taken is refused whether it belongs to a directory, in either case, to a
// file or to the root itself.
TEST_F(FilesTree, MakeDir) {
  const DirRow rows[] = {
      {"C:\\NEWDIR", DosError::kNone},           {"C:\\SUB\\Inner", DosError::kNone},
      {"C:\\SUB", DosError::kAccessDenied},      {"C:\\sub", DosError::kAccessDenied},
      {"C:\\DATA.TXT", DosError::kAccessDenied}, {"C:\\", DosError::kAccessDenied},
      {"C:\\NODIR\\X", DosError::kPathNotFound}, {"Q:\\X", DosError::kInvalidDrive},
  };
  for (const DirRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    EXPECT_EQ(MakeDir(row.path).error(), row.error);
  }
  EXPECT_TRUE(DirExists("C:\\NEWDIR"));
  EXPECT_TRUE(HostExists(C("SUB/Inner")));  // the name as given
}

// What cannot be a directory to remove is "path not found", both for a missing name and for a
// file; EraseFile answers a missing name with "file not found" instead.
TEST_F(FilesTree, RemoveDir) {
  MakeHostDir(C("EMPTY"));
  MakeHostDir(C("HASDOT"));
  WriteHostFile(C("HASDOT/.keep"), "");
  MakeHostDir(C("HASFILE"));
  WriteHostFile(C("HASFILE/A.TXT"), "");
  MakeHostDir(C("HASDIR/INNER"));
  MakeHostDir(C("HERE"));
  const DirRow rows[] = {
      {"C:\\EMPTY", DosError::kNone},
      {"C:\\HASDOT", DosError::kAccessDenied},  // holds only a file DOS does not see
      {"C:\\HASFILE", DosError::kAccessDenied},
      {"C:\\HASDIR", DosError::kAccessDenied},
      {"C:\\HERE", DosError::kAccessDenied},  // the current directory
      {"D:\\", DosError::kAccessDenied},      // an empty drive's root
      {"C:\\MISSING", DosError::kPathNotFound},
      {"C:\\DATA.TXT", DosError::kPathNotFound},
      {"Q:\\X", DosError::kInvalidDrive},
  };
  // Must come before the loop: C:\HERE is empty, and being the current directory is the one reason
  // for its refusal. The host itself would allow its removal.
  ASSERT_TRUE(ChangeDir("C:\\HERE").ok());
  for (const DirRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    EXPECT_EQ(RemoveDir(row.path).error(), row.error);
  }
  EXPECT_FALSE(HostExists(C("EMPTY")));
  EXPECT_TRUE(HostExists(C("HASDOT/.keep")));
  EXPECT_TRUE(HostExists(C("HERE")));
  // Drive D: is empty, so the host could have removed its directory; a mapped root must survive.
  EXPECT_TRUE(HostExists(tmp_ / "d"));
}

// ---------------------------------------------------------------------------------------------
// Held directories and links planted by others

// A symbolic link at `link` to `target`, owned by `uid` (the tests run as root, so any owner).
void PlantLink(const std::string& target, const std::string& link, uid_t uid) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
  // lchown changes the owner of the link itself, where chown would follow it to the target. A
  // failed ASSERT here leaves this helper but not the test that called it.
  ASSERT_EQ(::lchown(link.c_str(), uid, uid), 0) << link;
}

// By convention the number of the user "nobody". The tests need no more of it than that it differs
// from root, 0, and from the third user, 1234.
constexpr uid_t kNobody = 65534;

// The directory is renamed away after it is held and another of the same name, holding links to
// a victim, put in its place: every call still reaches the held one, and the victim is untouched.
TEST_F(FilesTree, HeldDirectoryIsReachedThroughItsDescriptorAfterASwap) {
  MakeHostDir(C("RUN"));
  WriteHostFile(C("RUN/LOG.TXT"), "ours");
  // From here on the name C:\RUN is bound to this directory. The calls below pass ordinary DOS
  // paths and nothing else, so the hold is state inside the platform layer, looked up by name.
  ASSERT_TRUE(HoldDirectory("C:\\RUN").ok());
  EXPECT_TRUE(HeldDirectoryIntact("C:\\RUN"));

  const std::string victim = tmp_ / "victim";
  WriteHostFile(victim, "victim");
  // Renaming does not disturb an open directory descriptor: the held directory is now reachable on
  // the host as "AWAY", and the name "RUN" is free for another.
  ASSERT_EQ(::rename(C("RUN").c_str(), C("AWAY").c_str()), 0);
  MakeHostDir(C("RUN"));
  PlantLink(victim, C("RUN/NEW.CFG"), kNobody);
  PlantLink(victim, C("RUN/LOG.TXT"), kNobody);
  // Intact means that the name still leads to the directory that is held. The hold itself goes on,
  // as the calls that follow show.
  EXPECT_FALSE(HeldDirectoryIntact("C:\\RUN"));

  DosFile file;
  // Resolved by name, this would meet the planted NEW.CFG and empty the victim. Through the
  // descriptor there is no such file yet, and it is created in AWAY.
  ASSERT_TRUE(file.Create("C:\\RUN\\NEW.CFG").ok());
  std::uint32_t written = 0;
  ASSERT_TRUE(file.Write("cfg", 3, written).ok());
  file.Close();
  ASSERT_TRUE(file.Open("C:\\RUN\\LOG.TXT", OpenMode::kAppend).ok());
  ASSERT_TRUE(file.Write("+", 1, written).ok());
  file.Close();
  EXPECT_TRUE(FileExists("C:\\RUN\\NEW.CFG"));
  EXPECT_TRUE(RenameFile("C:\\RUN\\NEW.CFG", "C:\\RUN\\OLD.CFG").ok());
  DirSearch search;
  DirEntry entry;
  // The listing tells the two directories apart: the held one has LOG.TXT and OLD.CFG, while the
  // new one has LOG.TXT and NEW.CFG.
  ASSERT_TRUE(search.First("C:\\RUN\\*.*", 0, entry).ok());
  EXPECT_EQ(entry.name, "LOG.TXT");
  ASSERT_TRUE(search.Next(entry).ok());
  EXPECT_EQ(entry.name, "OLD.CFG");
  EXPECT_TRUE(EraseFile("C:\\RUN\\OLD.CFG").ok());
  EXPECT_TRUE(EraseFile("C:\\RUN\\LOG.TXT").ok());
  // Empty now, but the name leads to the other directory: it is not removed.
  EXPECT_EQ(RemoveDir("C:\\RUN").error(), DosError::kAccessDenied);

  EXPECT_EQ(ReadHostFile(victim), "victim");
  EXPECT_TRUE(HostExists(C("RUN/NEW.CFG")));  // the planted links are left as they were
  // Both erased files are gone from the held directory, which proves that the erasing took place
  // there and not in the new RUN.
  EXPECT_FALSE(HostExists(C("AWAY/LOG.TXT")));
  EXPECT_FALSE(HostExists(C("AWAY/OLD.CFG")));
  // The hold is not tied to any object in this test, so it has to be given up explicitly.
  ReleaseDirectory("C:\\RUN");
}

TEST_F(FilesTree, HeldDirectoryRemovedWhileIntactIsLetGo) {
  MakeHostDir(C("RUN"));
  ASSERT_TRUE(HoldDirectory("C:\\RUN").ok());
  // Allowed because the name still leads to the held directory. Success also ends the hold, so no
  // ReleaseDirectory is needed here.
  EXPECT_TRUE(RemoveDir("C:\\RUN").ok());
  EXPECT_FALSE(HostExists(C("RUN")));
  EXPECT_FALSE(HeldDirectoryIntact("C:\\RUN"));
  // The name is an ordinary path again.
  MakeHostDir(C("RUN"));
  WriteHostFile(C("RUN/A.TXT"), "a");
  // If the old hold were still in force, the lookup would go to the deleted directory and A.TXT
  // would not be found.
  EXPECT_TRUE(FileExists("C:\\RUN\\A.TXT"));
}

TEST_F(FilesTree, HoldRefusesADirectoryOtherThanTheOneJudged) {
  MakeHostDir(C("RUN"));
  // A record of which directory the name meant at this moment. A caller can examine the directory
  // first and then hold exactly the one it examined.
  const HostEntry judged = LookAt("C:\\RUN");
  // Moved aside and not deleted: as long as it exists, the host cannot give its inode number to
  // the new directory, so the two are certain to differ.
  ASSERT_EQ(::rename(C("RUN").c_str(), C("AWAY").c_str()), 0);
  MakeHostDir(C("RUN"));
  EXPECT_EQ(HoldDirectory("C:\\RUN", &judged).error(), DosError::kAccessDenied);
  // A refused hold must leave nothing held under the name.
  EXPECT_FALSE(HeldDirectoryIntact("C:\\RUN"));
  ::rmdir(C("RUN").c_str());
  ASSERT_EQ(::symlink(C("AWAY").c_str(), C("RUN").c_str()), 0);
  EXPECT_FALSE(HoldDirectory("C:\\RUN").ok());  // a link is not a directory to hold
}

TEST_F(FilesTree, WorkingDirIsHeldOnlyInTheHeldDirectory) {
  MakeHostDir(C("RUN"));
  ASSERT_TRUE(HoldDirectory("C:\\RUN").ok());
  // Holding a directory does not enter it, so the answer is still no; it becomes yes after
  // ChangeDir has moved there.
  EXPECT_FALSE(WorkingDirIsHeld("C:\\RUN"));
  ASSERT_TRUE(ChangeDir("C:\\RUN").ok());
  EXPECT_TRUE(WorkingDirIsHeld("C:\\RUN"));
  ASSERT_TRUE(ChangeDir("C:\\").ok());
  ReleaseDirectory("C:\\RUN");
}

// A link in a shared directory is written through only when its owner is the program's user or
// the directory's owner; reading through any link is as before.
struct LinkRow {
  const char* what;
  uid_t dir_owner;
  uid_t link_owner;
  // The target does not exist, so a write through the link would have to create it.
  bool dangling;
  bool written;  // a write through the link reaches its target
};

void PrintTo(const LinkRow& row, std::ostream* os) {
  *os << row.what;
}

// Worked through with the test's user as 0: a link of 65534 in a directory of 0 matches neither
// and is refused; in a directory of 65534 it matches the directory's owner and is followed; in a
// directory of 1234 it again matches neither.
TEST_F(FilesTree, LinksArePlantedOnlyByTheUserOrTheDirectoryOwner) {
  const LinkRow rows[] = {
      {"another user's link in our directory", 0, kNobody, false, false},
      {"another user's dangling link in our directory", 0, kNobody, true, false},
      {"our own link", 0, 0, false, true},
      {"the directory owner's link in a directory of another", kNobody, kNobody, false, true},
      {"another user's link in a directory of a third", 1234, kNobody, false, false},
  };
  const std::string victim = tmp_ / "victim";
  int n = 0;
  for (const LinkRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    // Each row has a directory of its own, as its owner and its link differ from those of the
    // others.
    const std::string dir = "L" + std::to_string(n++);
    MakeHostDir(C(dir));
    // Open for writing to everyone, with the sticky bit, like /tmp: the kind of shared directory
    // in which any user can leave a link.
    SetHostMode(C(dir), 01777);
    ASSERT_EQ(::chown(C(dir).c_str(), row.dir_owner, row.dir_owner), 0);
    ::unlink(victim.c_str());
    if (!row.dangling) WriteHostFile(victim, "victim");
    PlantLink(victim, C(dir + "/FILES.BBS"), row.link_owner);
    const std::string dos = "C:\\" + dir + "\\FILES.BBS";

    DosFile file;
    // Opening for append needs an existing target, so the dangling row uses Create, the call that
    // could bring the target into being.
    const Status appended = row.dangling ? file.Create(dos) : file.Open(dos, OpenMode::kAppend);
    if (appended.ok()) {
      std::uint32_t written = 0;
      ASSERT_TRUE(file.Write("line", 4, written).ok());
      file.Close();
    }
    EXPECT_EQ(appended.ok(), row.written);
    if (!row.written) {
      EXPECT_EQ(appended.error(), DosError::kAccessDenied);
      // For the dangling row this demands that the target is still missing: refusing after
      // creating an empty file would not do.
      EXPECT_EQ(HostExists(victim), !row.dangling);
      if (!row.dangling) {
        EXPECT_EQ(ReadHostFile(victim), "victim");
      }
      // The other ways to write are refused as well. In the dangling row Open also says "access
      // denied" and not "file not found", so the owner of the link counts before the state of its
      // target.
      EXPECT_EQ(file.Create(dos).error(), DosError::kAccessDenied);
      EXPECT_EQ(file.Open(dos, OpenMode::kReadWrite).error(), DosError::kAccessDenied);
      if (!row.dangling) {
        EXPECT_TRUE(file.Open(dos, OpenMode::kRead).ok());
      }
    } else {
      // "victim" followed by the appended "line": the write went through the link to its target.
      EXPECT_EQ(ReadHostFile(victim), "victimline");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The 8.3 view

struct PatternRow {
  std::string pattern;
  std::string name;
  bool match;
};

void PrintTo(const PatternRow& row, std::ostream* os) {
  *os << "\"" << row.pattern << "\" should " << (row.match ? "" : "not ") << "match \"" << row.name
      << "\"";
}

TEST(DosPattern, MatchesAsFindFirstDoes) {
  const PatternRow rows[] = {
      {"*.*", "README.TXT", true},
      {"*.*", "NOEXT", true},
      {"*", "NOEXT", true},
      {"*", "README.TXT", false},  // "*" alone is "????????" with an empty extension
      {"*.", "NOEXT", true},
      {"*.", "A.B", false},
      {"A?.ZIP", "A.ZIP", true},  // "?" matches nothing at the end of a part
      {"A?.ZIP", "AB.ZIP", true},
      {"A?.ZIP", "ABC.ZIP", false},
      {"A?C", "AC", false},  // but not in the middle
      {"?", "A", true},
      {"?", "AB", false},
      {"?.?", "A", true},
      {"?.?", "AB", false},
      {"a*.zip", "ABC.ZIP", true},
      {"*.Z*", "A.ZIP", true},
      {"*.Z*", "A", false},
      {"*.??", "A.Z", true},
      {"*.??", "A.ZIP", false},
      {"README.TXT", "readme.txt", true},
      {"README.TX", "README.TXT", false},
      {"README.TXT", "README.TX", false},
      {"READ*.TXT", "README.TXT", true},
      {"R*ME.TXT", "RXYZ.TXT", true},           // nothing after "*" counts within its part
      {"ABCDEFGHI.TXT", "ABCDEFGH.TXT", true},  // a pattern's long part is cut as DOS cuts it
      {"*.*", "LONGFILENAME.TXT", false},       // not an 8.3 name: never matches
      {"LONGFILE.TXT", "LONGFILENAME.TXT", false},
      {"*.*", ".", true},
      {"*", "..", true},
      {"A*", ".", false},
      {"", "A", false},
  };
  for (const PatternRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    EXPECT_EQ(MatchesDosPattern(row.pattern, row.name), row.match);
  }
}

// C:\UP holds a mix of what DOS can and cannot see.
class DirSearchTree : public FilesTree {
 protected:
  // The base class has already mapped C: and set the working directory, so this adds only the UP
  // directory to that tree.
  DirSearchTree() {
    MakeHostDir(C("UP/Sub"));
    // Five of these cannot be shown: a base name of nine letters, one of twelve, a leading dot,
    // two dots, and a blank. The others come back in capitals.
    const char* files[] = {"readme.txt",       "Upload.ZIP", "a.zip",        "ab.zip",
                           "abc.zip",          "NOEXT",      "RO.TXT",       "abcdefghi.zip",
                           "longfilename.txt", ".hidden",    "two.dots.txt", "has space.txt"};
    for (const char* name : files) WriteHostFile(C(std::string("UP/") + name), "12345");
    MakeHostDir(C("UP/.git"));
    MakeHostDir(C("UP/LONGDIRNAME"));
    SetHostMode(C("UP/RO.TXT"), 0444);
    // Case twins: one DOS name, shown once, as the file that opening it reaches.
    WriteHostFile(C("UP/dup.txt"), "lower");
    // The twins differ in length, 5 bytes against 7, so a size is enough to tell which of them an
    // entry stands for.
    WriteHostFile(C("UP/Dup.txt"), "Capital");
    // Not files to DOS: a dangling link, a pipe. A link to a file is a file.
    EXPECT_EQ(symlink("nowhere", C("UP/dead.txt").c_str()), 0);
    // EXPECT and not ASSERT, because a constructor cannot use the return statement that ASSERT
    // contains.
    EXPECT_EQ(mkfifo(C("UP/pipe").c_str(), 0644), 0);
    EXPECT_EQ(symlink("readme.txt", C("UP/link.txt").c_str()), 0);
  }

  // Every name that a search gives, in order, or the error that ends it first.
  static std::vector<std::string> Search(const std::string& pattern, std::uint8_t mask,
                                         DosError* first_error) {
    // The error handed back is that of First alone. It is kNone as soon as one name was found,
    // even though the loop itself ends with an error from Next.
    std::vector<std::string> names;
    DirSearch search;
    DirEntry entry;
    Status status = search.First(pattern, mask, entry);
    *first_error = status.error();
    while (status.ok()) {
      names.push_back(entry.name);
      status = search.Next(entry);
    }
    // After at least one hit the search may end in one way only. With no hit the caller compares
    // the error from First with its row.
    if (!names.empty()) {
      EXPECT_EQ(status.error(), DosError::kNoMoreFiles);
    }
    return names;
  }
};

struct SearchRow {
  std::string pattern;
  std::uint8_t mask;
  DosError error;
  std::vector<std::string> names;
};

void PrintTo(const SearchRow& row, std::ostream* os) {
  *os << "First(\"" << row.pattern << "\", 0x" << std::hex << static_cast<int>(row.mask) << std::dec
      << ") should give error " << Code(row.error) << " and";
  for (const std::string& name : row.names) *os << " " << name;
}

// The directory bit adds directories to the files; the other bits neither add nor remove anything,
// so RO.TXT shows with mask 0 and .hidden stays out even when hidden files are asked for. An
// existing directory without a match gives "no more files", a missing one "path not found", and a
// wildcard in the directory part is not expanded. Long names are not offered under a shortened
// form either: ABCDEFGH.ZIP finds nothing.
TEST_F(DirSearchTree, ShowsOnlyTheDosView) {
  const std::vector<std::string> all_files = {"A.ZIP",      "AB.ZIP",   "ABC.ZIP",
                                              "DUP.TXT",    "LINK.TXT", "NOEXT",
                                              "README.TXT", "RO.TXT",   "UPLOAD.ZIP"};
  const SearchRow rows[] = {
      {"C:\\UP\\*.*", 0, DosError::kNone, all_files},
      {"c:/up/*.*", kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive, DosError::kNone,
       all_files},
      {"C:\\UP\\*.*",
       kAttrDirectory,
       DosError::kNone,
       {".", "..", "A.ZIP", "AB.ZIP", "ABC.ZIP", "DUP.TXT", "LINK.TXT", "NOEXT", "README.TXT",
        "RO.TXT", "SUB", "UPLOAD.ZIP"}},
      {"C:\\UP\\A?.ZIP", 0, DosError::kNone, {"A.ZIP", "AB.ZIP"}},
      {"C:\\UP\\*.ZIP", 0, DosError::kNone, {"A.ZIP", "AB.ZIP", "ABC.ZIP", "UPLOAD.ZIP"}},
      {"C:\\UP\\*", 0, DosError::kNone, {"NOEXT"}},
      {"C:\\UP\\*", kAttrDirectory, DosError::kNone, {".", "..", "NOEXT", "SUB"}},
      {"C:\\UP\\readme.txt", 0, DosError::kNone, {"README.TXT"}},
      {"C:\\UP\\SUB", kAttrDirectory, DosError::kNone, {"SUB"}},
      {"C:\\UP\\SUB\\*.*", kAttrDirectory, DosError::kNone, {".", ".."}},
      {"C:\\*.*",
       kAttrDirectory,
       DosError::kNone,  // a root has no "." or ".."
       {"DATA.TXT", "OTHER.TXT", "RO.TXT", "SUB", "UP"}},
      {"UP\\*.ZIP", 0, DosError::kNone, {"A.ZIP", "AB.ZIP", "ABC.ZIP", "UPLOAD.ZIP"}},
      {"\\UP\\A.*", 0, DosError::kNone, {"A.ZIP"}},
      // Near misses: nothing to show.
      {"C:\\UP\\SUB", 0, DosError::kNoMoreFiles, {}},
      {"C:\\UP\\SUB\\*.*", 0, DosError::kNoMoreFiles, {}},
      {"C:\\UP\\LONGFILENAME.TXT", 0, DosError::kNoMoreFiles, {}},
      {"C:\\UP\\LONGFILE.TXT", 0, DosError::kNoMoreFiles, {}},
      {"C:\\UP\\ABCDEFGH.ZIP", 0, DosError::kNoMoreFiles, {}},
      {"C:\\UP\\LONGDIRN*.*", kAttrDirectory, DosError::kNoMoreFiles, {}},
      {"C:\\UP\\.HIDDEN", 0, DosError::kNoMoreFiles, {}},
      {"C:\\UP\\.GIT", kAttrDirectory, DosError::kNoMoreFiles, {}},
      {"C:\\UP\\DEAD.TXT", 0, DosError::kNoMoreFiles, {}},
      {"C:\\UP\\PIPE", 0, DosError::kNoMoreFiles, {}},
      {"C:\\UP\\*.*", kAttrVolumeId, DosError::kNoMoreFiles, {}},
      {"C:\\UP\\", 0, DosError::kNoMoreFiles, {}},
      // Errors.
      {"C:\\NOPE\\*.*", 0, DosError::kPathNotFound, {}},
      {"C:\\UP\\README.TXT\\*.*", 0, DosError::kPathNotFound, {}},
      {"C:\\*\\*.*", 0, DosError::kPathNotFound, {}},
      {"Q:\\*.*", 0, DosError::kInvalidDrive, {}},
  };
  for (const SearchRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    DosError error = DosError::kNone;
    std::vector<std::string> names = Search(row.pattern, row.mask, &error);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(names, row.names);
  }
}

// "C:A*.ZIP" has a drive but no leading backslash, and "*." has neither; both must be searched for
// in the current directory, not in the root.
TEST_F(DirSearchTree, DriveRelativePatternUsesCurrentDir) {
  ASSERT_TRUE(ChangeDir("C:\\UP").ok());
  DosError error = DosError::kNone;
  EXPECT_EQ(Search("C:A*.ZIP", 0, &error),
            (std::vector<std::string>{"A.ZIP", "AB.ZIP", "ABC.ZIP"}));
  EXPECT_EQ(Search("*.", kAttrDirectory, &error),
            (std::vector<std::string>{".", "..", "NOEXT", "SUB"}));
}

TEST_F(DirSearchTree, EntryCarriesAttributesSizeAndDate) {
  ScopedTimeZone tz("UTC0");
  SetHostMtime(C("UP/RO.TXT"), UtcSeconds(2010, 5, 6, 7, 8, 10));
  DirSearch search;
  DirEntry entry;
  ASSERT_TRUE(search.First("C:\\UP\\RO.TXT", 0, entry).ok());
  EXPECT_EQ(entry.name, "RO.TXT");
  EXPECT_EQ(static_cast<int>(entry.attr), kAttrArchive | kAttrReadOnly);
  // The length of "12345", which the fixture writes to each of its listed files.
  EXPECT_EQ(entry.size, 5u);
  EXPECT_EQ(entry.time, Packed(2010, 5, 6, 7, 8, 10));
  EXPECT_EQ(search.Next(entry).error(), DosError::kNoMoreFiles);
  // Asking again after the end must give the same answer, not start over or fail in another way.
  EXPECT_EQ(search.Next(entry).error(), DosError::kNoMoreFiles);

  // The same search object is used again: First begins a new search whatever state the last one
  // ended in.
  ASSERT_TRUE(search.First("C:\\UP\\SUB", kAttrDirectory, entry).ok());
  EXPECT_EQ(static_cast<int>(entry.attr), kAttrDirectory);
  EXPECT_EQ(entry.size, 0u);

  // The case twins show as the file that the name opens.
  ASSERT_TRUE(search.First("C:\\UP\\DUP.TXT", 0, entry).ok());
  DosFile file;
  // Opens the file by the name the search returned. Which twin is chosen is left open; what counts
  // is that the listing and Open choose the same one.
  ASSERT_TRUE(file.Open("C:\\UP\\" + entry.name, OpenMode::kRead).ok());
  std::uint32_t size = 0;
  ASSERT_TRUE(file.Size(size).ok());
  EXPECT_EQ(entry.size, size);
}

TEST_F(FilesTree, DirSearchOrdersByDosName) {
  // Byte order would put "A-" before "A.X"; DOS compares blank-padded 8.3 names.
  MakeHostDir(C("ORDER"));
  // Created in mixed order, so a listing in order of creation cannot pass.
  for (const char* name : {"AB", "A-", "A.X", "A", "A.A"}) {
    WriteHostFile(C(std::string("ORDER/") + name), "");
  }
  std::vector<std::string> names;
  DirSearch search;
  DirEntry entry;
  for (Status s = search.First("C:\\ORDER\\*.*", 0, entry); s.ok(); s = search.Next(entry)) {
    names.push_back(entry.name);
  }
  // Padded to eight, "A" is followed by a blank, which sorts before "-" and "B". So the three
  // names with base "A" come first, ordered by extension (blank, "A", "X"), then "A-", then "AB".
  // With plain strings "-" sorts before ".", which would put "A-" second.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "A.A", "A.X", "A-", "AB"}));
}

}  // namespace
}  // namespace platform
