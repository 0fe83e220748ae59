/*
 * Runs ProcessUploads against real files on the host and checks what the caller, the sysop and
 * FileDoor would see afterwards. The fixture prepares one door with a fixed caller and
 * directories. A test then adjusts the run state, puts arrivals in the temporary directory, types
 * the descriptions ahead and calls Process. The results are read back from the upload directory,
 * the list and log files, the binary update file and the captured screen text. Input has to be
 * typed before Process, because the call runs to its end before the test continues.
 */
#include "door/upload/process_uploads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/text.h"
#include "door/door.h"
#include "door/prepare_run.h"
#include "door/upload/update_file.h"
#include "tests/support/caller_fixture.h"

namespace door {
namespace {

using testing_support::CallerFixture;
using testing_support::EndsWith;
using testing_support::HostExists;
using testing_support::MakeHostDir;
using testing_support::ReadHostFile;
using testing_support::WriteHostFile;

// A run past PrepareRun in local mode (the sysop types the descriptions), its temporary
// directory C:\BBS\1467ADA5 holding the arrivals, uploads going to C:\UP\.
class Uploads : public ::testing::Test, public CallerFixture {
 protected:
  // The update file's path goes into the configuration before the door is built from it. The run
  // fields are set after PrepareRun, so that its preparation cannot replace them.
  Uploads() {
    MakeHostDir(Host("UP"));
    MakeHostDir(Host("QUICKBBS"));
    config.SetFileDoorUpdFile("C:\\QUICKBBS\\FILEDOOR.UPD");
    door = MakeCallerDoor();
    // EXPECT rather than ASSERT: a fatal assertion returns from the function, which GoogleTest
    // does not support in a constructor.
    EXPECT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
    RunState& r = door->run();
    r.UploadDir = "C:\\UP\\";
    r.CallerName = "Joe Caller";
    r.UserNumber = 7;
    r.NoArchiveCredit = 100;
    r.AnsiColour = false;
    // Drops whatever the preparation printed, so that a test can compare the whole screen output,
    // even with an empty string.
    console_output->clear();
  }
  std::string Temp(std::string_view name) { return Host("BBS/1467ADA5/" + std::string(name)); }
  void Arrive(std::string_view name, std::size_t size) {
    WriteHostFile(Temp(name), std::string(size, 'u'));
  }
  // Appends to the extensions already configured and raises their count, but replaces the credit
  // percentage.
  void Archives(std::initializer_list<const char*> extensions, std::uint16_t credit) {
    RunState& r = door->run();
    for (const char* e : extensions) r.ArchiveExtensions[r.ArchiveExtensionCount++] = e;
    r.NoArchiveCredit = credit;
  }
  std::string UpdFile() { return ReadHostFile(Host("QUICKBBS/FILEDOOR.UPD")); }
  // Reads a 16-bit little-endian field at record * kUpdateRecordSize + offset. The bytes go
  // through uint8_t first, since a negative char would otherwise spread its sign bits over the
  // high byte. The record must exist: nothing here checks the file's length.
  std::uint16_t UpdField(std::size_t record, std::size_t offset) {
    std::string f = UpdFile();
    std::size_t at = record * kUpdateRecordSize + offset;
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(f[at]) |
                                      (static_cast<std::uint8_t>(f[at + 1]) << 8));
  }
  // Gives nullopt when ProcessUploads returns normally instead of ending the run. Its own bool
  // result is dropped, so tests judge completeness by the files left behind.
  std::optional<int> Process() {
    return EndsWith([&] { ProcessUploads(*door); });
  }

  // As a member it is destroyed before the CallerFixture base, so the keyboard, console and
  // configuration outlive the door.
  std::unique_ptr<Door> door;
};

TEST_F(Uploads, DuplicateNameIsStoredUnderTheNextFreeName) {
  WriteHostFile(Host("UP/FOO.ZIP"), "older upload");
  door->run().UploadLogFile = "C:\\BBS\\UPLOAD.LOG";
  Arrive("FOO.ZIP", 2048);
  keyboard.Type("A fine new archive\r");
  ASSERT_EQ(Process(), std::nullopt);
  EXPECT_EQ(ReadHostFile(Host("UP/FOO.ZIP")), "older upload");
  // The free name comes from replacing the extension's last character with a digit, starting at 0:
  // FOO.ZIP becomes FOO.ZI0.
  EXPECT_EQ(ReadHostFile(Host("UP/FOO.ZI0")), std::string(2048, 'u'));
  EXPECT_FALSE(HostExists(Temp("FOO.ZIP")));
  EXPECT_EQ(ReadHostFile(Host("UP/FILES.BBS")), "FOO.ZI0      A fine new archive\r\n");
  // The activity log keeps the name the upload arrived with and adds a second line about the
  // renaming, unlike the list and the upload log.
  EXPECT_EQ(ReadHostFile(Host("BBS/ULD.LOG")),
            "07-Mar-90 21:45  Upload-B C:\\UP\\FOO.ZIP\r\n"
            "07-Mar-90 21:45  ULD renamed file, already dupe in upload directory\r\n");
  // The upload log names the file as it is stored: FOO.ZIP is the older upload, not this one.
  EXPECT_EQ(ReadHostFile(Host("BBS/UPLOAD.LOG")),
            "07-Mar-90 21:45 C:\\UP\\FOO.ZI0 - Joe Caller\r\n");
  EXPECT_EQ(UpdField(0, kUpdUploadCount), 1);
  // 2048 bytes are 2 kilobytes, and with no archive extension configured they are credited in
  // full.
  EXPECT_EQ(UpdField(0, kUpdKilobytes), 2);
  EXPECT_NE(console_output->find("1 file(s) transferred for UPLOAD."), std::string::npos);
  EXPECT_NE(console_output->find("-- User 7 uploaded 2 kb, 1 files\n\r\n\r"), std::string::npos);
}

// A name held by anything at all is taken: a dangling link, a directory, a FIFO. The upload
// goes to the next free name, listed and credited, and nothing is written through the link.
TEST_F(Uploads, ANameHeldByALinkADirectoryOrAFifoIsTaken) {
  // The link's target does not exist, so an existence test that follows links would call NEW.ZIP
  // free. With the directory and the FIFO holding the next two names, NEW.ZI2 is the first one
  // left.
  std::filesystem::create_symlink(Host("NOWHERE/VICTIM"), Host("UP/NEW.ZIP"));
  MakeHostDir(Host("UP/NEW.ZI0"));
  testing_support::MakeHostFifo(Host("UP/NEW.ZI1"));
  Arrive("NEW.ZIP", 1500);
  keyboard.Type("Past three planted names\r");
  ASSERT_EQ(Process(), std::nullopt);
  EXPECT_EQ(ReadHostFile(Host("UP/NEW.ZI2")), std::string(1500, 'u'));
  EXPECT_EQ(ReadHostFile(Host("UP/FILES.BBS")), "NEW.ZI2      Past three planted names\r\n");
  EXPECT_FALSE(HostExists(Host("NOWHERE/VICTIM"))) << "nothing written through the link";
  // is_symlink looks at the link itself, so this also catches a move that replaced the link with
  // the upload.
  EXPECT_TRUE(std::filesystem::is_symlink(Host("UP/NEW.ZIP")));
  EXPECT_EQ(UpdField(0, kUpdUploadCount), 1);
}

TEST_F(Uploads, AllElevenNamesTakenLeavesTheUploadInTheTemporaryDirectory) {
  WriteHostFile(Host("UP/FOO.ZIP"), "old");
  // Ten digits and the original name make the eleven names that can be tried.
  for (char d = '0'; d <= '9'; ++d) WriteHostFile(Host(std::string("UP/FOO.ZI") + d), "old");
  Arrive("FOO.ZIP", 10);
  keyboard.Type("Eleventh copy of it\r");
  ASSERT_EQ(Process(), std::nullopt);
  EXPECT_EQ(ReadHostFile(Temp("FOO.ZIP")), std::string(10, 'u')) << "never deleted";
  for (char d = '0'; d <= '9'; ++d) {
    EXPECT_EQ(ReadHostFile(Host(std::string("UP/FOO.ZI") + d)), "old");
  }
  // An upload that could not be placed must not be listed either.
  EXPECT_FALSE(HostExists(Host("UP/FILES.BBS")));
  EXPECT_EQ(ReadHostFile(Host("BBS/ULD.LOG")),
            "07-Mar-90 21:45  Unable to move C:\\BBS\\1467ADA5\\FOO.ZIP\r\n"
            "07-Mar-90 21:45  File is left in temporary directory\r\n");
}

TEST_F(Uploads, ArrivalNamedLikeTheDoorsListIsStoredUnderADuplicateName) {
  struct Row {
    const char* arrival;
    const char* stored;
  };
  // PFILES.BBS keeps its name here because the private list lies in C:\BBS\, not in the upload
  // directory C:\UP\.
  const Row rows[] = {{"FILES.BBS", "FILES.BB0"}, {"PFILES.BBS", "PFILES.BBS"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arrival);
    // Each row starts without a list, so the expected text is that row's line alone. It also shows
    // that the name FILES.BBS is kept back even while no such file exists.
    std::remove(Host("UP/FILES.BBS").c_str());
    Arrive(row.arrival, 64);
    keyboard.Type("The caller's own listing\r");
    ASSERT_EQ(Process(), std::nullopt);
    EXPECT_EQ(ReadHostFile(Host(std::string("UP/") + row.stored)), std::string(64, 'u'));
    EXPECT_EQ(ReadHostFile(Host("UP/FILES.BBS")),
              common::PadRight(row.stored, 13) + "The caller's own listing\r\n")
        << "FILES.BBS holds only the door's lines";
  }
  // Where the private list lies in the upload directory, its name is kept from arrivals too.
  door->run().UploadDir = "C:\\BBS\\";
  Arrive("PFILES.BBS", 64);
  keyboard.Type("Another listing of his\r");
  ASSERT_EQ(Process(), std::nullopt);
  EXPECT_EQ(ReadHostFile(Host("BBS/PFILES.BB0")), std::string(64, 'u'));
  // The private list was never written in this test, so the name is refused for what it is
  // reserved for, not because a file holds it.
  EXPECT_FALSE(HostExists(Host("BBS/PFILES.BBS")));
}

TEST_F(Uploads, UnwritableListIsReportedWithTheUploadItLeavesUnlisted) {
  WriteHostFile(Host("UP/FILES.BBS"), "OLD.ZIP      Listed before\r\n");
  testing_support::SetHostMode(Host("UP/FILES.BBS"), 0444);
  // C:\NODIR is never created, so the upload log cannot be opened. Both failures happen in one
  // run, and neither may stop the upload from being placed.
  door->run().UploadLogFile = "C:\\NODIR\\UPLOAD.LOG";
  Arrive("NEW.ZIP", 10);
  keyboard.Type("Placed but not listed\r");
  ASSERT_EQ(Process(), std::nullopt);
  EXPECT_EQ(ReadHostFile(Host("UP/NEW.ZIP")), std::string(10, 'u'));
  EXPECT_EQ(ReadHostFile(Host("UP/FILES.BBS")), "OLD.ZIP      Listed before\r\n");
  const std::string unlisted =
      "Upload C:\\UP\\NEW.ZIP placed but not listed: unable to write C:\\UP\\FILES.BBS";
  const std::string unlogged =
      "Unable to write the upload log C:\\NODIR\\UPLOAD.LOG for C:\\UP\\NEW.ZIP";
  // The order matters in this comparison: both failure reports come before the upload's ordinary
  // line.
  EXPECT_EQ(ReadHostFile(Host("BBS/ULD.LOG")),
            "07-Mar-90 21:45  " + unlisted + "\r\n07-Mar-90 21:45  " + unlogged +
                "\r\n07-Mar-90 21:45  Upload-B C:\\UP\\NEW.ZIP\r\n");
  EXPECT_NE(console_output->find(unlisted), std::string::npos);
  EXPECT_NE(console_output->find(unlogged), std::string::npos);
}

TEST_F(Uploads, UnwantedArrivalIsDeletedWithItsNotices) {
  RunState& r = door->run();
  r.UnwantedFiles[0] = "FILE_ID.DIZ";
  r.UnwantedFileCount = 1;
  Arrive("FILE_ID.DIZ", 100);
  ASSERT_EQ(Process(), std::nullopt);
  EXPECT_FALSE(HostExists(Temp("FILE_ID.DIZ")));
  // The whole output is compared: an unwanted arrival brings no description prompt and no summary,
  // which is why nothing is typed.
  EXPECT_EQ(*console_output,
            "\n\rSysop implemented FILE_ID.DIZ as an unwanted file !\n\rFile is deleted\n\r");
  EXPECT_FALSE(HostExists(Host("QUICKBBS/FILEDOOR.UPD")));
  EXPECT_FALSE(HostExists(Host("UP/FILES.BBS")));
}

TEST_F(Uploads, NonArchiveGetsReducedCredit) {
  Archives({"ZIP", "ARJ"}, 50);
  Arrive("README.TXT", 150 * 1024);
  keyboard.Type("Plain text for everybody\r");
  ASSERT_EQ(Process(), std::nullopt);
  EXPECT_NE(
      console_output->find(
          "Note! The file 'README.TXT' isn't archived - Only 50% uploadcredit given...\n\r\n\r"),
      std::string::npos);
  // 150 kB holds one whole hundred, credited at 50 percent: 1 * 50 = 50. The odd 50 kB earn
  // nothing.
  EXPECT_EQ(UpdField(0, kUpdKilobytes), 50);
  // The summary shows the size uploaded, not the reduced credit.
  EXPECT_NE(console_output->find("uploaded 150 kb, 1 files"), std::string::npos);
}

TEST_F(Uploads, CreditedKilobytes) {
  struct Case {
    const char* extension;
    std::uint32_t kb;
    std::uint16_t credit;
    std::uint32_t credited;
  };
  // Whole hundreds times the percentage: 250 kB at 50 gives 2 * 50 = 100, and 99 kB gives 0. Even
  // at 100 percent the remainder is lost, so 350 gives 300. The 70000 rows exceed 65535 and would
  // come out wrong in 16-bit arithmetic.
  const Case cases[] = {
      {"ZIP", 150, 50, 150}, {"TXT", 150, 50, 50},      {"TXT", 99, 50, 0},
      {"TXT", 250, 50, 100}, {"TXT", 300, 100, 300},    {"TXT", 350, 100, 300},
      {"", 500, 10, 50},     {"ZIP", 70000, 50, 70000}, {"TXT", 70000, 100, 70000},
      {"zip", 200, 0, 0},  // the extension is compared exactly
  };
  Archives({"ZIP"}, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " " + std::to_string(c.kb) + " kB at " +
                 std::to_string(c.credit) + "%");
    door->run().NoArchiveCredit = c.credit;
    EXPECT_EQ(CreditedKilobytes(*door, c.extension, c.kb), c.credited);
  }
  door->run().ArchiveExtensionCount = 0;
  door->run().NoArchiveCredit = 0;
  // 120 tells the cases apart: the percentage rule would give 0 here, and rounding to whole
  // hundreds 100.
  EXPECT_EQ(CreditedKilobytes(*door, "TXT", 120), 120u) << "no archive rule: full credit";
}

TEST_F(Uploads, BigArchiveIsNeitherFlaggedNorCutDown) {
  Archives({"ZIP"}, 50);
  // 64 MB: its kilobytes do not fit 16 bits.
  WriteHostFile(Temp("HUGE.ZIP"), "");
  {
    // A sparse file of 64 MB.
    std::string path = Temp("HUGE.ZIP");
    // Mode r+b needs an existing file, hence the empty one written first.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // Writing one byte at offset 67108863 makes the file 67108864 bytes long, exactly 65536 kB,
    // without writing the rest.
    std::fseek(f, 64L * 1024 * 1024 - 1, SEEK_SET);
    std::fputc('x', f);
    std::fclose(f);
  }
  keyboard.Type("A very large disc image\r");
  ASSERT_EQ(Process(), std::nullopt);
  EXPECT_EQ(console_output->find("isn't archived"), std::string::npos);
  EXPECT_NE(console_output->find("uploaded 65536 kb"), std::string::npos);
  // 65536 modulo 65536 is 0, while the summary above still shows the full figure.
  EXPECT_EQ(UpdField(0, kUpdKilobytes), 0)
      << "the record's 16-bit field wraps as FileDoor reads it";
}

TEST_F(Uploads, PrivateUploadsGoToPfilesWithoutTheSlash) {
  door->run().PrivateUploads = true;
  door->run().FilesCountMark = "[0]";
  // Created in the opposite order to the typed descriptions, so the test fails if arrivals are
  // taken in order of creation.
  Arrive("SECRET.ZIP", 10);
  Arrive("PUBLIC.ZIP", 10);
  // Arrivals come in the order of their names.
  keyboard.Type("For everybody to see\r/For the sysop only\r");
  ASSERT_EQ(Process(), std::nullopt);
  // The leading slash selects the private list and is removed; the count mark goes between the
  // padded name and the description.
  EXPECT_EQ(ReadHostFile(Host("BBS/PFILES.BBS")), "SECRET.ZIP   [0]For the sysop only\r\n");
  EXPECT_EQ(ReadHostFile(Host("UP/FILES.BBS")), "PUBLIC.ZIP   [0]For everybody to see\r\n");
}

TEST_F(Uploads, SlashStaysWhenPrivateUploadsAreOff) {
  Arrive("SLASH.ZIP", 10);
  keyboard.Type("/Not private at all\r");
  ASSERT_EQ(Process(), std::nullopt);
  EXPECT_EQ(ReadHostFile(Host("UP/FILES.BBS")), "SLASH.ZIP    /Not private at all\r\n");
  EXPECT_FALSE(HostExists(Host("BBS/PFILES.BBS")));
}

TEST_F(Uploads, UploadLogAndTouchedDate) {
  door->run().UploadLogFile = "C:\\BBS\\UPLOAD.LOG";
  door->run().TouchUploads = true;
  Arrive("A.ZIP", 1);
  // A known old time, so that any new stamp shows as a difference; the exact new value is not
  // checked.
  testing_support::SetHostMtime(Temp("A.ZIP"), 1000000000);
  keyboard.Type("Touched and logged\r");
  ASSERT_EQ(Process(), std::nullopt);
  EXPECT_EQ(ReadHostFile(Host("BBS/UPLOAD.LOG")), "07-Mar-90 21:45 C:\\UP\\A.ZIP - Joe Caller\r\n");
  EXPECT_NE(testing_support::HostMtime(Host("UP/A.ZIP")), 1000000000) << "stamped with the start";
}

TEST_F(Uploads, OnlyArrivalsAreTouched) {
  // These are the transfer's work files, which lie in the same directory as the arrivals and must
  // be neither uploaded nor deleted here.
  for (const char* work : {"BIMODEM.LOG", "BIMODEM.PTH", "BIMODEM.DES", "BIMODEM.CFG"}) {
    Arrive(work, 5);
  }
  MakeHostDir(Temp("SUBDIR"));
  // A hidden file of the door's own (a unique file's name): not an arrival under another name.
  Arrive(".ULD0123ABCD", 5);
  ASSERT_EQ(Process(), std::nullopt);
  EXPECT_EQ(*console_output, "") << "no text at all";
  EXPECT_FALSE(HostExists(Host("QUICKBBS/FILEDOOR.UPD")));
  EXPECT_TRUE(HostExists(Temp("BIMODEM.LOG")));
  EXPECT_TRUE(HostExists(Temp("SUBDIR")));
  EXPECT_TRUE(HostExists(Temp(".ULD0123ABCD")));
}

TEST_F(Uploads, CarrierLostAtADescriptionGoesOnWithEveryUpload) {
  // Outside local mode the carrier counts. It is gone before the first description, so no keys are
  // typed and both uploads get the substitute text.
  door->run().LocalMode = false;
  fossil.carrier = false;
  Arrive("ONE.ZIP", 10);
  Arrive("TWO.ZIP", 10);
  ASSERT_EQ(Process(), std::nullopt);
  std::string list = ReadHostFile(Host("UP/FILES.BBS"));
  EXPECT_EQ(list,
            "ONE.ZIP      Not available, due to carrier lost\r\n"
            "TWO.ZIP      Not available, due to carrier lost\r\n");
  // Both uploads are counted in the same update record, so losing the carrier costs the caller no
  // credit.
  EXPECT_EQ(UpdField(0, kUpdUploadCount), 2);
}

}  // namespace
}  // namespace door
