/*
 * Checks swap-and-exec from both sides of the child's run: callbacks in a fake child look at the
 * swap file, the arena and the expanded memory while the image is out, and the test body looks at
 * them again once SwapExec has returned or ended the program. The fixture fills an arena, keeps a
 * byte copy of it, and points a SwapContext at the arena, the fake child and a text that collects
 * standard output. Tests then change the swap directory, the child's result or the expanded memory
 * link to force one path. Two plain tests cover the command line split and the failure notice
 * without the fixture.
 */
#include "door/transfer/swap_exec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "door/run_state.h"
#include "platform/memory/ems.h"
#include "tests/support/door_fixture.h"
#include "tests/support/endpoints.h"
#include "tests/support/fake_child.h"

namespace door {
namespace {

using testing_support::DoorFixture;
using testing_support::EndsWith;
using testing_support::FakeChildStarter;
using testing_support::HostExists;
using testing_support::MakeHostDir;
using testing_support::ScopedEnv;
using testing_support::ScopedTmpfs;
using testing_support::SetHostMode;
using testing_support::WriteHostFile;

using namespace std::string_literals;

constexpr std::size_t kPayloadSize = 70001;  // neither whole chunks nor whole pages

// The names of the dot-files (hidden to DOS) in a host directory.
std::vector<std::string> HiddenFiles(const std::string& host_dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(host_dir)) {
    const std::string name = entry.path().filename().string();
    if (name.front() == '.') names.push_back(name);
  }
  return names;
}

class SwapExecTest : public ::testing::Test, public DoorFixture {
 protected:
  // Fills the arena first and copies it last, so a test that changes arena data afterwards must
  // refresh the copy or ImageIntact fails. The expanded memory link in the context stays null,
  // which sends the image to the disk file unless a test calls UseEms or sets a link itself.
  SwapExecTest() : arena(platform::Arena::Create(1 << 20)) {
    MakeHostDir(Host("SWAP"));
    run = arena->New<RunState>();
    run->CallerName = "JOHN DOE";
    run->TempDir = "C:\\BBS\\1467ADA5";
    run->TimeLeft = 42;
    payload = arena->NewArray<std::uint8_t>(kPayloadSize);
    for (std::size_t i = 0; i < kPayloadSize; ++i) {
      // The pattern makes misplaced blocks visible: bytes 2048 apart differ by 8 and bytes 16384
      // apart by 64, so exchanging two neighbouring chunks or pages cannot go unnoticed. It
      // repeats only after 65536 bytes.
      payload[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
    }
    // Covers the part in use only, which is also the length the swap file must have.
    image.assign(arena->base(), arena->base() + arena->used());

    ctx.arena = arena.get();
    ctx.SwapDir = "C:\\SWAP\\";
    ctx.children = &child;
    ctx.write_stdout = [this](std::string_view bytes) { stdout_text.append(bytes); };
    ctx.exit = &testing_support::ThrowingExit;
  }

  // The arena holds what it held before the call.
  bool ImageIntact() const {
    // The order matters: the bytes are compared only once the memory is known to be back and the
    // used length matches the copy.
    return !arena->released() && arena->used() == image.size() &&
           std::equal(image.begin(), image.end(), arena->base());
  }
  // Installs an emulated manager with `kilobytes` of expanded memory and finds it.
  void UseEms(std::uint32_t kilobytes) {
    // The manager has to be installed in the vector table before DetectEms looks for it there. A
    // failed assertion leaves this method only, with the context's link still null.
    manager = platform::EmsManager::Create(kilobytes);
    ASSERT_NE(manager, nullptr);
    platform::EmsManager::Install(manager, vectors);
    DetectEms(ems);
    ASSERT_TRUE(ems.EmsPresent);
    ctx.ems = &ems;
  }

  std::unique_ptr<platform::Arena> arena;
  RunState* run = nullptr;
  std::uint8_t* payload = nullptr;
  std::vector<std::uint8_t> image;
  FakeChildStarter child;
  std::string stdout_text;
  platform::VectorTable vectors;
  std::shared_ptr<platform::EmsManager> manager;
  ExpandedMemory ems{&vectors};
  // Declared last and so destroyed first, before the arena, the child and the expanded memory link
  // it points to.
  SwapContext ctx;
};

// A delimiter other than a tab or blank stays as the first character of the tail, which is why an
// unquoted hyphen or slash in a path splits it. With 70 letters the name keeps 64 and the other 6
// are dropped, not moved to the tail. In the last row the cut at 255 leaves 253 letters, the blank
// and one character, hence the tail "A".
TEST(SplitCommandLine, NameEndsAtTheFirstDelimiterAndTheTailFollowsTheBlanks) {
  struct Row {
    std::string line;
    std::string program;
    std::string tail;
  } rows[] = {
      {"C:\\PROTOCOL\\BIMODEM.COM  /\x10 BIMODEM.DES /B 2400", "C:\\PROTOCOL\\BIMODEM.COM",
       "/\x10 BIMODEM.DES /B 2400"},
      {"C:\\DOS\\COMMAND.COM", "C:\\DOS\\COMMAND.COM", ""},
      {"PROG   ", "PROG", ""},
      {"PROG\t \tA\tB  C", "PROG", "A\tB  C"},
      {"C:\\BI-MODEM\\BIMODEM.COM /X", "C:\\BI", "-MODEM\\BIMODEM.COM /X"},
      {"C:/BBS/PROG.EXE X", "C:", "/BBS/PROG.EXE X"},
      {"PROG<IN", "PROG", "<IN"},
      {"PROG>OUT", "PROG", ">OUT"},
      {"PROG|MORE", "PROG", "|MORE"},
      {"PROG\0X"s, "PROG", "\0X"s},
      {"PROG.EXE_A+B=C", "PROG.EXE_A+B=C", ""},  // no delimiter among these
      {" PROG X", "", "PROG X"},
      {std::string(70, 'N') + " T", std::string(64, 'N'), "T"},
      {"P " + std::string(200, 'x'), "P", std::string(126, 'x')},
      {std::string(253, 'N') + " ABCDEF", std::string(64, 'N'), "A"},  // line cut at 255
  };
  for (const Row& row : rows) {
    const ChildCommand command = SplitCommandLine(row.line);
    EXPECT_EQ(command.program, row.program) << "line: " << row.line;
    EXPECT_EQ(command.tail, row.tail) << "line: " << row.line;
  }
}

TEST_F(SwapExecTest, ChildRunsWithTheImageInAHiddenFileAndTheMemoryGivenBack) {
  // Shows that the callback ran at all; its checks would otherwise be skipped without a failure.
  bool ran = false;
  child.child = [&](const FakeChildStarter::Call&) {
    ran = true;
    const std::vector<std::string> hidden = HiddenFiles(Host("SWAP"));
    ASSERT_EQ(hidden.size(), 1U);
    EXPECT_EQ(std::filesystem::file_size(Host("SWAP/" + hidden[0])), image.size());
    // Mode 0600: the file holds the run's data, the caller's name included, so group and others
    // get no access.
    EXPECT_EQ(std::filesystem::status(Host("SWAP/" + hidden[0])).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(arena->released());
    // Released must mean that the host really has the pages back, not just that the arena is
    // marked so.
    EXPECT_EQ(arena->ResidentBytes(), 0U);
  };
  const std::uint8_t result =
      SwapExec(ctx, "C:\\PROTOCOL\\BIMODEM.COM \t/\x10 BIMODEM.DES\t/B 2400");

  EXPECT_EQ(result, kSwapDone);
  ASSERT_TRUE(ran);
  ASSERT_EQ(child.calls.size(), 1U);
  EXPECT_EQ(child.calls[0].program, "C:\\PROTOCOL\\BIMODEM.COM");
  EXPECT_EQ(child.calls[0].parameters, "/\x10 BIMODEM.DES\t/B 2400");
  EXPECT_TRUE(ImageIntact());
  // Reads through a pointer taken before the swap: the image has to return to the same address, or
  // all pointers into the arena would dangle.
  EXPECT_EQ(run->CallerName, "JOHN DOE");
  EXPECT_EQ(run->TimeLeft, 42);
  EXPECT_TRUE(HiddenFiles(Host("SWAP")).empty());
  EXPECT_EQ(stdout_text, "");
}

TEST_F(SwapExecTest, NoSwapFileMeansResultOneAndNoChild) {
  const char* dirs[] = {"C:\\NOSUCH\\", "Q:\\", "C:\\SWAP\\FILE.TXT\\"};
  // A plain file where the third path expects a directory.
  WriteHostFile(Host("SWAP/FILE.TXT"), "x");
  for (const char* dir : dirs) {
    ctx.SwapDir = dir;
    EXPECT_EQ(SwapExec(ctx, "C:\\PROTOCOL\\BIMODEM.COM /X"), kSwapNotSaved) << dir;
    EXPECT_TRUE(child.calls.empty()) << dir;
    EXPECT_TRUE(ImageIntact()) << dir;
  }
  // A failed directory must not make the swap file land somewhere else, such as the root of the
  // test's tree.
  EXPECT_TRUE(HiddenFiles(root.path()).empty());
  EXPECT_TRUE(HiddenFiles(Host("SWAP")).empty());
}

TEST_F(SwapExecTest, SwapFileWrittenShortMeansResultOneAndNothingLeftBehind) {
  // The file can be created here, but 32768 bytes cannot take a payload of 70001, so writing fails
  // part way and the partial file has to be removed.
  ScopedTmpfs small(Host("SMALL"), 32768);
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  ctx.SwapDir = "C:\\SMALL\\";
  EXPECT_EQ(SwapExec(ctx, "C:\\PROTOCOL\\BIMODEM.COM"), kSwapNotSaved);
  EXPECT_TRUE(child.calls.empty());
  EXPECT_TRUE(ImageIntact());
  EXPECT_TRUE(HiddenFiles(Host("SMALL")).empty());
}

// DOS errors pass through unchanged, while the host's failure to make a child becomes 8. The rows
// share one arena, so each also swaps an image that has already come back from a failed start.
TEST_F(SwapExecTest, StartFailureGivesTheDosErrorWithTheImageBack) {
  struct Row {
    std::int16_t started;
    std::uint8_t result;
  } rows[] = {{2, 2}, {3, 3}, {11, 11}, {platform::kChildNotCreated, 8}};
  for (const Row& row : rows) {
    child.result = row.started;
    EXPECT_EQ(SwapExec(ctx, "C:\\PROTOCOL\\BIMODEM.COM"), row.result) << row.started;
    EXPECT_TRUE(ImageIntact()) << row.started;
    EXPECT_TRUE(HiddenFiles(Host("SWAP")).empty()) << row.started;
  }
}

TEST_F(SwapExecTest, RealChildrenOnTheHost) {
  // The script writes to its current directory, so finding RAN.TXT under BBS also shows where the
  // child was started. Its content shows that the tail arrived without the two blanks before it.
  WriteHostFile(Host("BBS/CHILD.SH"), "#!/bin/sh\necho \"$1\" > RAN.TXT\n");
  SetHostMode(Host("BBS/CHILD.SH"), 0755);
  platform::HostChildStarter host;
  ctx.children = &host;
  struct Row {
    const char* line;
    std::uint8_t result;
  } rows[] = {
      {"C:\\BBS\\CHILD.SH  HELLO", kSwapDone},
      {"C:\\BBS\\MISSING.EXE", 2},
      {"C:\\NODIR\\MISSING.EXE", 3},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SwapExec(ctx, row.line), row.result) << row.line;
    EXPECT_TRUE(ImageIntact()) << row.line;
    EXPECT_TRUE(HiddenFiles(Host("SWAP")).empty()) << row.line;
  }
  EXPECT_EQ(testing_support::ReadHostFile(Host("BBS/RAN.TXT")), "HELLO\n");
}

// The child cuts the swap file while the image is out. The payload size is less than the image,
// which also holds the run state, so the second row loses the end. The last row resizes the file
// to its own length and serves as the control: the same callback with nothing lost must succeed.
TEST_F(SwapExecTest, ImageThatCannotComeBackEndsTheProgramWithTheNotice) {
  struct Row {
    const char* what;
    std::uintmax_t keep;  // bytes of the swap file the child leaves
    bool fails;
  } rows[] = {
      {"truncated to nothing", 0, true},
      {"the last pages missing", kPayloadSize, true},
      {"one byte short", std::uintmax_t(-1), true},  // image size - 1, set below
      {"left whole", std::uintmax_t(-2), false},
  };
  for (const Row& row : rows) {
    stdout_text.clear();
    std::string swap_file;
    child.child = [&](const FakeChildStarter::Call&) {
      const std::vector<std::string> hidden = HiddenFiles(Host("SWAP"));
      ASSERT_EQ(hidden.size(), 1U);
      swap_file = Host("SWAP/" + hidden[0]);
      std::uintmax_t keep = row.keep;
      // The two largest values are markers, since the image size is known only at run time.
      if (keep == std::uintmax_t(-1)) keep = image.size() - 1;
      if (keep == std::uintmax_t(-2)) keep = image.size();
      std::filesystem::resize_file(swap_file, keep);
    };
    // EndsWith gives the exit code, or no value when SwapExec returns normally.
    const std::optional<int> code = EndsWith([&] { SwapExec(ctx, "C:\\PROTOCOL\\BIMODEM.COM"); });
    if (row.fails) {
      EXPECT_EQ(code, 1) << row.what;
      EXPECT_EQ(stdout_text, SwapFailureNotice()) << row.what;
      EXPECT_TRUE(HostExists(swap_file)) << row.what << ": the swap file stays";
      // Set the scene up again for the next row.
      std::filesystem::remove(swap_file);
      // The failed run left the arena without its full image. The memory is taken back before the
      // copy writes to it; without both steps the next row would swap out wrong bytes.
      ASSERT_TRUE(arena->Reclaim().ok());
      std::copy(image.begin(), image.end(), arena->base());
    } else {
      EXPECT_EQ(code, std::nullopt) << row.what;
      EXPECT_EQ(stdout_text, "") << row.what;
      EXPECT_TRUE(ImageIntact()) << row.what;
      EXPECT_FALSE(HostExists(swap_file)) << row.what;
    }
  }
}

// A removed file stays readable on the host until its last handle is closed, so SwapExec must keep
// the handle open across the child's run and not reopen the file by name.
TEST_F(SwapExecTest, SwapFileDeletedByTheChildIsStillReadThroughItsHandle) {
  child.child = [&](const FakeChildStarter::Call&) {
    for (const std::string& name : HiddenFiles(Host("SWAP"))) {
      std::filesystem::remove(Host("SWAP/" + name));
    }
  };
  EXPECT_EQ(SwapExec(ctx, "C:\\PROTOCOL\\BIMODEM.COM"), kSwapDone);
  EXPECT_TRUE(ImageIntact());
}

TEST_F(SwapExecTest, ExpandedMemoryIsUsedWhenItHoldsTheWholeImage) {
  UseEms(1024);
  // Rounds up to whole 16 KB pages: 70001 bytes alone would give 86384 / 16384 = 5.
  const std::uint16_t pages = static_cast<std::uint16_t>((image.size() + 16383) / 16384);
  child.child = [&](const FakeChildStarter::Call&) {
    EXPECT_TRUE(HiddenFiles(Host("SWAP")).empty());
    EXPECT_EQ(arena->ResidentBytes(), 0U);
    EXPECT_EQ(manager->open_handles(), 1U);
    // Exactly the rounded-up number of pages is taken; later all of them must be free again, as
    // nothing else returns them.
    EXPECT_EQ(manager->free_pages(), manager->total_pages() - pages);
  };
  EXPECT_EQ(SwapExec(ctx, "C:\\PROTOCOL\\BIMODEM.COM /X"), kSwapDone);
  EXPECT_EQ(child.calls.size(), 1U);
  EXPECT_TRUE(ImageIntact());
  EXPECT_EQ(manager->open_handles(), 0U);
  EXPECT_EQ(manager->free_pages(), manager->total_pages());
  EXPECT_EQ(ems.EmsStatus, 0);

  // A start failure through expanded memory brings the image back as well.
  child.child = nullptr;
  child.result = 2;
  EXPECT_EQ(SwapExec(ctx, "C:\\PROTOCOL\\BIMODEM.COM"), 2);
  EXPECT_TRUE(ImageIntact());
  EXPECT_EQ(manager->open_handles(), 0U);
}

TEST_F(SwapExecTest, TooLittleExpandedMemoryMeansTheDiskAndNoHandleLeft) {
  const auto pages = static_cast<std::uint16_t>((image.size() + 16383) / 16384);
  ASSERT_GE(pages, 2);
  // If 5 pages were needed, this would give 4 * 16 = 64 KB.
  UseEms((pages - 1U) * 16U);  // one page short
  child.child = [&](const FakeChildStarter::Call&) {
    EXPECT_EQ(HiddenFiles(Host("SWAP")).size(), 1U);
    EXPECT_EQ(manager->open_handles(), 0U);
    EXPECT_EQ(manager->free_pages(), pages - 1);
  };
  EXPECT_EQ(SwapExec(ctx, "C:\\PROTOCOL\\BIMODEM.COM"), kSwapDone);
  EXPECT_EQ(child.calls.size(), 1U);
  EXPECT_TRUE(ImageIntact());
  // The refused allocation leaves its error in the status, although the swap as a whole succeeds
  // through the disk.
  EXPECT_NE(ems.EmsStatus, 0);
  EXPECT_EQ(manager->open_handles(), 0U);
}

TEST_F(SwapExecTest, UldEmsKbChoosesTheMedium) {
  const std::size_t needed_kb = (image.size() + 16383) / 16384 * 16;
  struct Row {
    std::optional<std::string> setting;
    std::size_t swap_files;  // seen while the child runs
  } rows[] = {
      {"1024", 0},
      {std::to_string(needed_kb), 0},
      {std::to_string(needed_kb - 1), 1},  // a partial page does not count
      {std::to_string(needed_kb - 16), 1},
      {"0", 1},
      {std::nullopt, 1},
  };
  for (const Row& row : rows) {
    // Must be set before the host's vector table is opened, which is where the setting takes
    // effect.
    ScopedEnv env("ULD_EMS_KB", row.setting);
    std::unique_ptr<platform::VectorTable> host = platform::OpenHostVectorTable();
    ExpandedMemory host_ems{host.get()};
    DetectEms(host_ems);
    ctx.ems = &host_ems;
    // No row expects 99, so a child that never ran fails the check below.
    std::size_t seen = 99;
    child.child = [&](const FakeChildStarter::Call&) { seen = HiddenFiles(Host("SWAP")).size(); };
    const std::string label = row.setting.value_or("(unset)");
    EXPECT_EQ(SwapExec(ctx, "C:\\PROTOCOL\\BIMODEM.COM"), kSwapDone) << label;
    EXPECT_EQ(seen, row.swap_files) << label;
    EXPECT_TRUE(ImageIntact()) << label;
  }
}

TEST(SwapFailureNotice, IsADoubleLineBoxOfFiftyThreeColumns) {
  const std::string notice = SwapFailureNotice();
  const std::string eol = "\n\r";
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < notice.size();) {
    const std::size_t end = notice.find(eol, at);
    // Text after the last LF CR would fail here, so the notice has to end with a complete line.
    ASSERT_NE(end, std::string::npos) << "every line ends in LF CR";
    lines.push_back(notice.substr(at, end - at));
    at = end + eol.size();
  }
  ASSERT_EQ(lines.size(), 8U);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "\xC9" + std::string(51, '\xCD') + "\xBB");
  for (int i = 3; i <= 5; ++i) {
    ASSERT_EQ(lines[i].size(), 53U) << i;
    EXPECT_EQ(lines[i].front(), '\xBA') << i;
    EXPECT_EQ(lines[i].back(), '\xBA') << i;
  }
  EXPECT_EQ(lines[3].substr(1, 7), "SWAP : ");
  // The literal is split because a hex escape takes in every hex digit that follows, and the "c"
  // would become part of it.
  EXPECT_NE(lines[4].find("Speicher zur\x81"
                          "ckgeladen"),
            std::string::npos);
  EXPECT_NE(lines[5].find("beendet"), std::string::npos);
  EXPECT_EQ(lines[6], "\xC8" + std::string(51, '\xCD') + "\xBC");
  EXPECT_EQ(lines[7], "");
}

}  // namespace
}  // namespace door
