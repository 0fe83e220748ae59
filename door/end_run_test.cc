/*
 * Ends prepared runs through EndRun and checks what stays behind: files on disk, the current
 * directory, the log, the console text and the screen state. Each case first puts the door in a
 * state that differs from the expected end, so that a skipped step shows.
 */
#include "door/end_run.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "door/prepare_run.h"
#include "platform/files/paths.h"
#include "tests/support/door_fixture.h"

namespace door {
namespace {

using testing_support::DoorFixture;
using testing_support::EndsWith;
using testing_support::HostExists;
using testing_support::ReadHostFile;
using testing_support::WriteHostFile;

class EndRunTest : public ::testing::Test, public DoorFixture {
 protected:
  // A door past PrepareRun, with its temporary directory made.
  std::unique_ptr<Door> Prepared() {
    auto door = MakeDoor();
    // EndRun passes over an empty TempDir or StartDir, so the directory cases need PrepareRun to
    // have run.
    EXPECT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
    return door;
  }
  std::string TempHost(const char* name = "") { return Host(std::string("BBS/1467ADA5/") + name); }
};

TEST_F(EndRunTest, EmptyMessageIsTheNormalEnd) {
  auto door = Prepared();
  for (const char* f : {"BIMODEM.LOG", "BIMODEM.PTH", "BIMODEM.CFG", "BIMODEM.DES"}) {
    WriteHostFile(TempHost(f), "work");
  }
  EXPECT_EQ(EndsWith([&] { EndRun(*door, ""); }), kExitNormal);
  // The directory can go only when empty, so this also proves that the four work files were
  // removed.
  EXPECT_FALSE(HostExists(TempHost()));
  EXPECT_EQ(*console_output, "\x1b[0;40;37m") << "only the colours of the start";
  EXPECT_FALSE(HostExists(Host("BBS/ULD.LOG")));
}

TEST_F(EndRunTest, UploadsLeftBehindKeepTheDirectory) {
  auto door = Prepared();
  WriteHostFile(TempHost("BIMODEM.LOG"), "work");
  WriteHostFile(TempHost("UPLOAD.ZIP"), "caller's file");
  EXPECT_EQ(EndsWith([&] { EndRun(*door, ""); }), kExitNormal);
  EXPECT_FALSE(HostExists(TempHost("BIMODEM.LOG")));
  EXPECT_EQ(ReadHostFile(TempHost("UPLOAD.ZIP")), "caller's file");
}

TEST_F(EndRunTest, GoesBackToTheStartDirectory) {
  auto door = Prepared();
  // The run ends while standing in its own temporary directory; EndRun changes back before it logs
  // the message.
  ASSERT_TRUE(platform::ChangeDir("C:\\BBS\\1467ADA5").ok());
  EXPECT_EQ(EndsWith([&] { EndRun(*door, "Error on EXITINFO.BBS"); }), kExitFatal);
  std::string dir;
  ASSERT_TRUE(platform::CurrentDir(dir).ok());
  EXPECT_EQ(dir, "C:\\BBS");
  EXPECT_EQ(ReadHostFile(Host("BBS/ULD.LOG")),
            "07-Mar-90 21:45  ULD ERROR --> Error on EXITINFO.BBS\r\n");
}

TEST_F(EndRunTest, MessageWithoutColourStillRestoresTheColours) {
  auto door = Prepared();
  door->run().AnsiColour = false;
  // Background 1 is blue, ANSI 44; foreground 0xE is bright (1) plus colour 6, ANSI 33. AnsiColour
  // off drops only the error's colour, since the restoring sequence is written regardless.
  door->run().StartAttr = 0x1E;
  EXPECT_EQ(EndsWith([&] { EndRun(*door, "DORINFO1.DEF incorrect"); }), kExitFatal);
  EXPECT_EQ(*console_output, "ULD ERROR --> DORINFO1.DEF incorrect\x07\n\r\x1b[0;44;1;33m");
}

TEST_F(EndRunTest, LongMessageIsCutAt255) {
  auto door = Prepared();
  EXPECT_EQ(EndsWith([&] { EndRun(*door, std::string(300, 'm')); }), kExitFatal);
  // The cut applies to the message alone, before the prefix is added; the bell straight after the
  // 255th m shows that nothing more follows.
  EXPECT_NE(console_output->find("--> " + std::string(255, 'm') + "\x07"), std::string::npos);
}

TEST_F(EndRunTest, ScreenLayerIsLeftAtTheBottomInTheStartColours) {
  auto door = Prepared();
  // The screen keeps a start colour of its own, apart from the run's StartAttr, and both colour
  // and cursor are moved off their final values first.
  door->screen().SetTextAttr(0x70);
  door->screen().MoveCursor(40, 2);
  EXPECT_EQ(EndsWith([&] { EndRun(*door, ""); }), kExitNormal);
  EXPECT_EQ(door->screen().text_attr(), 0x07);
  EXPECT_EQ(door->screen().cursor_column(), 1);
  EXPECT_EQ(door->screen().cursor_row(), 25);
}

}  // namespace
}  // namespace door
