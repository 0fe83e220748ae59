// Whole sessions on a sysop's bad day: full disks at every file the door appends to, an upload
// directory that cannot take the uploads, a start directory too long for the work files, the
// temporary directories of runs that died, a move across filesystems watched with strace, and
// eight nodes placing uploads of one name at the same moment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "door/upload/run_journal.h"
#include "tests/support/uld_session_fixture.h"

namespace {

using testing_support::Contents;
using testing_support::FillDisk;
using testing_support::ForeignLock;
using testing_support::Has;
using testing_support::HostExists;
using testing_support::kBuiltPrograms;
using testing_support::kStamp;
using testing_support::MakeHostDir;
using testing_support::ProgramOptions;
using testing_support::ReadHostFile;
using testing_support::ScopedTempDir;
using testing_support::ScopedTmpfs;
using testing_support::Session;
using testing_support::SessionRun;
using testing_support::SetHostMode;
using testing_support::UpdateRecordOf;
using testing_support::WriteHostFile;

const std::vector<std::string> kSwitches = {"1", "2400", "@FD$$$$$$.TMP"};
const std::string kLost = "Not available, due to carrier lost";

// Whole CR LF lines of `line` up to `size` bytes; the last one is filled out to end exactly there.
std::string LinesOf(const std::string& line, std::size_t size) {
  std::string text;
  while (text.size() + 2 * line.size() + 4 < size) text += line + "\r\n";
  text += std::string(size - text.size() - 2, '-') + "\r\n";
  return text;
}

// The names of the entries of a host directory, sorted.
std::vector<std::string> Entries(const std::string& host_dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(host_dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// True for the name of a run's temporary directory: eight hexadecimal digits.
bool IsRunDirectory(const std::string& name) {
  return std::regex_match(name, std::regex("[0-9A-F]{8}"));
}

class UldReliability : public testing_support::UldSessionFixture {
 protected:
  // A session in node directory `node`, the clock pinned to `time`.
  SessionRun RunAt(const std::string& node, const char* time,
                   const std::vector<std::string>& caller_args = {}) {
    Install();
    ProgramOptions options = Options(node);
    options.faked_time = time;
    ScopedTempDir transcript;
    return testing_support::RunSession(program, kSwitches, options,
                                       kBuiltPrograms + "/scripted_caller", caller_args,
                                       transcript.path());
  }
};

// Every file the door appends to lies on a full disk, each a few bytes short of a page so that
// no new line fits: each stays exactly as it was, and every failure is said, in the activity log
// when that can be written and on the local screen always. The uploads are placed all the same,
// and the run's journal keeps what did not reach its file: the next run, with room again, writes
// exactly those lines and that record.
TEST_F(UldReliability, FullDiskAtEveryAppendPointLeavesEveryFileWholeAndSaysSo) {
  struct Row {
    const char* name;
    bool activity_log_full;
  };
  const Row rows[] = {{"activity log writable", false}, {"activity log full too", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedTmpfs full(tree.Host("FULL"), 64 * 1024);
    if (!full.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
    const std::string list = LinesOf("OLD.ZIP      Listed long ago", 4093);
    const std::string upload_log = LinesOf("01-Jan-90 10:00 C:\\UP\\OLD.ZIP - Old Caller", 4094);
    const std::string updates = UpdateRecordOf(1, 1) + std::string(11 * 325, 'u');
    const std::string activity =
        LinesOf("01-Jan-90 10:00  Upload-B C:\\UP\\OLD.ZIP", 4093) + "\x1a";
    WriteHostFile(tree.Host("FULL/FILES.BBS"), list);
    WriteHostFile(tree.Host("FULL/UPLOAD.LOG"), upload_log);
    WriteHostFile(tree.Host("FULL/FILEDOOR.UPD"), updates);
    WriteHostFile(tree.Host("FULL/ULD.LOG"), activity);
    std::filesystem::remove(tree.Host("UP/FILES.BBS"));
    std::filesystem::remove(tree.Host("BBS/ULD.LOG"));
    for (const char* f : {"UP/ONE.ZIP", "UP/TWO.ZIP"}) std::filesystem::remove(tree.Host(f));
    std::filesystem::create_symlink(tree.Host("FULL/FILES.BBS"), tree.Host("UP/FILES.BBS"));
    if (row.activity_log_full) {
      std::filesystem::create_symlink(tree.Host("FULL/ULD.LOG"), tree.Host("BBS/ULD.LOG"));
    }
    tree.WriteFileDoorControl("UPLOADLOG C:\\FULL\\UPLOAD.LOG\r\n");
    block.SetFileDoorUpdFile("C:\\FULL\\FILEDOOR.UPD");
    FillDisk(tree.Host("FULL/FILL"));
    env["STANDIN_UPLOADS"] = "ONE.ZIP=1024=The first upload;TWO.ZIP=1024=The second upload";
    env["DSZLOG"] = "C:\\FULL\\DSZ.LOG";

    SessionRun run = Run({});
    ExpectNormalEnd(run);
    EXPECT_EQ(ReadHostFile(tree.Host("UP/ONE.ZIP")), Contents('O', 1024));
    EXPECT_EQ(ReadHostFile(tree.Host("UP/TWO.ZIP")), Contents('T', 1024));
    EXPECT_TRUE(ReadHostFile(tree.Host("FULL/FILES.BBS")) == list);
    EXPECT_TRUE(ReadHostFile(tree.Host("FULL/UPLOAD.LOG")) == upload_log);
    EXPECT_TRUE(ReadHostFile(tree.Host("FULL/FILEDOOR.UPD")) == updates);
    EXPECT_EQ(ReadHostFile(tree.Host("FULL/DSZ.LOG")), "") << "no torn line for FileDoor";
    EXPECT_EQ(Entries(tree.Host("BBS/1467ADA5")), std::vector<std::string>({".ULDRUN"}));

    const std::vector<std::string> said = {
        "Upload C:\\UP\\ONE.ZIP placed but not listed: unable to write C:\\UP\\FILES.BBS",
        "Unable to write the upload log C:\\FULL\\UPLOAD.LOG for C:\\UP\\ONE.ZIP",
        "Upload C:\\UP\\TWO.ZIP placed but not listed: unable to write C:\\UP\\FILES.BBS",
        "Unable to write C:\\FULL\\FILEDOOR.UPD: 2 upload(s), 2 kb of Joe Caller kept for the next "
        "run",
        "Unable to write C:\\FULL\\DSZ.LOG: downloads not all logged",
    };
    for (const std::string& line : said) {
      EXPECT_TRUE(Has(run.door.output, line)) << line << "\n" << run.door.output;
      if (row.activity_log_full) {
        EXPECT_TRUE(ReadHostFile(tree.Host("FULL/ULD.LOG")) == activity);
      } else {
        EXPECT_TRUE(
            Has(ReadHostFile(tree.Host("BBS/ULD.LOG")), std::string(kStamp) + "  " + line + "\r\n"))
            << line;
      }
    }
    if (row.activity_log_full) {
      EXPECT_TRUE(Has(run.door.output, "Unable to write the activity log ULD.LOG"));
    }

    // Room again: the next session finishes the first one's lines and credit, once.
    std::filesystem::remove(tree.Host("FULL/FILL"));
    env["STANDIN_UPLOADS"] = std::nullopt;
    SessionRun next = RunAt("BBS", "1990-03-07 22:00:00");
    ExpectNormalEnd(next);
    EXPECT_EQ(ReadHostFile(tree.Host("FULL/FILES.BBS")),
              list + "ONE.ZIP      The first upload\r\nTWO.ZIP      The second upload\r\n");
    EXPECT_EQ(ReadHostFile(tree.Host("FULL/UPLOAD.LOG")),
              upload_log + kStamp + " C:\\UP\\ONE.ZIP - Joe Caller\r\n" + kStamp +
                  " C:\\UP\\TWO.ZIP - Joe Caller\r\n");
    EXPECT_TRUE(ReadHostFile(tree.Host("FULL/FILEDOOR.UPD")) == updates + UpdateRecordOf(2, 2));
    const std::string activity_now =
        ReadHostFile(tree.Host(row.activity_log_full ? "FULL/ULD.LOG" : "BBS/ULD.LOG"));
    for (const char* name : {"ONE.ZIP", "TWO.ZIP"}) {
      const std::string uploaded = std::string("  Upload-B C:\\UP\\") + name + "\r\n";
      const std::size_t first = activity_now.find(uploaded);
      EXPECT_NE(first, std::string::npos) << name;
      EXPECT_EQ(activity_now.find(uploaded, first + 1), std::string::npos) << name << " twice";
    }
    EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5")));
    std::filesystem::remove(tree.Host("UP/FILES.BBS"));
    if (row.activity_log_full) std::filesystem::remove(tree.Host("BBS/ULD.LOG"));
  }
}

// The upload directory is a filesystem of its own and full: an upload cannot be copied there, so
// it stays in the temporary directory, credited. The next run, with room again, places and lists
// it without crediting it twice.
TEST_F(UldReliability, UploadThatCannotBePlacedWaitsForTheNextRun) {
  ScopedTmpfs up(tree.Host("UP"), 64 * 1024);
  if (!up.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
  FillDisk(tree.Host("UP/FILL"));
  env["STANDIN_UPLOADS"] = "ONE.ZIP=20480=Waits for room";
  SessionRun first = Run({});
  ExpectNormalEnd(first);
  EXPECT_EQ(ReadHostFile(tree.Host("BBS/1467ADA5/ONE.ZIP")), Contents('O', 20480));
  EXPECT_FALSE(HostExists(tree.Host("UP/ONE.ZIP")));
  EXPECT_EQ(ReadHostFile(tree.Host("QUICKBBS/FILEDOOR.UPD")), UpdateRecordOf(1, 20));
  EXPECT_TRUE(
      Has(ReadHostFile(tree.Host("BBS/ULD.LOG")), "Unable to move C:\\BBS\\1467ADA5\\ONE.ZIP\r\n"));

  std::filesystem::remove(tree.Host("UP/FILL"));
  env["STANDIN_UPLOADS"] = std::nullopt;
  SessionRun second = RunAt("BBS", "1990-03-07 22:00:00");
  ExpectNormalEnd(second);
  EXPECT_EQ(ReadHostFile(tree.Host("UP/ONE.ZIP")), Contents('O', 20480));
  EXPECT_EQ(ReadHostFile(tree.Host("UP/FILES.BBS")), "ONE.ZIP      Waits for room\r\n");
  EXPECT_EQ(ReadHostFile(tree.Host("QUICKBBS/FILEDOOR.UPD")), UpdateRecordOf(1, 20))
      << "credited once";
  EXPECT_TRUE(Has(ReadHostFile(tree.Host("BBS/ULD.LOG")),
                  "ULD recovered ONE.ZIP of Joe Caller from the interrupted run in "
                  "C:\\BBS\\1467ADA5\r\n"));
  EXPECT_FALSE(HostExists(tree.Host("BBS/1467ADA5")));
}

// A journal line as the door writes it.
std::string Journal(const std::vector<std::vector<std::string>>& entries) {
  std::string text;
  for (const auto& fields : entries) text += door::JournalLine(fields) + "\n";
  return text;
}

// The ARRIVED entry of a host file: its name, size, device and inode.
std::vector<std::string> ArrivedEntry(const std::string& name, const std::string& host_path) {
  struct stat st {};
  EXPECT_EQ(::lstat(host_path.c_str(), &st), 0) << host_path;
  return {"ARRIVED", name, std::to_string(st.st_size), std::to_string(st.st_dev),
          std::to_string(st.st_ino)};
}

// Runs that died leave their temporary directories; the next run in the same node directory
// finishes those whose journal is free, as their own caller's, from what the journal says was
// done, and leaves live ones alone.
TEST_F(UldReliability, DeadRunsUploadsAreTakenInByTheNextRun) {
  const std::string dead = tree.Host("BBS/14670000");
  MakeHostDir(dead);
  WriteHostFile(dead + "/OLD1.ZIP", Contents('1', 1024));
  WriteHostFile(dead + "/OLD2.ZIP", Contents('2', 2048));
  WriteHostFile(dead + "/OLD3.ZIP", Contents('3', 3072));
  WriteHostFile(dead + "/BIMODEM.CFG", "work file");
  std::string des(236, ' ');
  des[8] = 'R';
  des.replace(9, 8, "OLD3.ZIP");
  des.replace(89, 20, "Described by Bimodem");
  WriteHostFile(dead + "/BIMODEM.DES", des);
  // OLD1 was described by its caller; OLD2's credit went into a record that landed; OLD3 came
  // in before the run died in the transfer.
  WriteHostFile(tree.Host("QUICKBBS/FILEDOOR.UPD"), UpdateRecordOf(1, 2, "Old Caller", 7));
  WriteHostFile(dead + "/.ULDRUN", Journal({{"JOURNAL", "1", "14670000"},
                                            {"CALLER", "7", "Old Caller"},
                                            {"UPLOADDIR", "C:\\UP\\"},
                                            ArrivedEntry("OLD1.ZIP", dead + "/OLD1.ZIP"),
                                            {"DESCRIBED", "OLD1.ZIP", "Described before the crash"},
                                            ArrivedEntry("OLD2.ZIP", dead + "/OLD2.ZIP"),
                                            {"COUNTED", "OLD2.ZIP", "2"},
                                            {"RECORD", "0", "1", "2", "OLD2.ZIP"}}) +
                                       "DESCRIBED OLD2.ZIP torn");
  // A live run in the same directory (its lock held), and a directory this door did not make.
  const std::string live = tree.Host("BBS/1467ABCD");
  MakeHostDir(live);
  WriteHostFile(live + "/.ULDRUN", Journal({{"JOURNAL", "1", "1467ABCD"}}));
  WriteHostFile(live + "/LIVE.ZIP", "still arriving");
  ForeignLock live_run(live + "/.ULDRUN");
  ASSERT_TRUE(live_run.held());
  const std::string foreign = tree.Host("BBS/1467ABCE");
  MakeHostDir(foreign);
  WriteHostFile(foreign + "/OTHER.ZIP", "not ours");

  SessionRun run = Run({});
  ExpectNormalEnd(run);
  EXPECT_EQ(ReadHostFile(tree.Host("UP/OLD1.ZIP")), Contents('1', 1024));
  EXPECT_EQ(ReadHostFile(tree.Host("UP/OLD2.ZIP")), Contents('2', 2048));
  EXPECT_EQ(ReadHostFile(tree.Host("UP/OLD3.ZIP")), Contents('3', 3072));
  EXPECT_EQ(ReadHostFile(tree.Host("UP/FILES.BBS")),
            "OLD1.ZIP     Described before the crash\r\nOLD2.ZIP     " + kLost +
                "\r\nOLD3.ZIP     Described by Bimodem\r\n");
  // OLD2's record is there already; OLD1 and OLD3 earn 1 + 3 kb in one more.
  EXPECT_EQ(ReadHostFile(tree.Host("QUICKBBS/FILEDOOR.UPD")),
            UpdateRecordOf(1, 2, "Old Caller", 7) + UpdateRecordOf(2, 4, "Old Caller", 7));
  const std::string log = ReadHostFile(tree.Host("BBS/ULD.LOG"));
  EXPECT_TRUE(Has(log, "  Upload-B C:\\UP\\OLD1.ZIP\r\n"));
  EXPECT_TRUE(Has(log,
                  "  ULD recovered OLD2.ZIP of Old Caller from the interrupted run in "
                  "C:\\BBS\\14670000\r\n"));
  EXPECT_FALSE(HostExists(dead));
  EXPECT_FALSE(Has(run.received, "OLD1.ZIP")) << "this run's caller is not asked about them";
  EXPECT_EQ(Entries(live), std::vector<std::string>({".ULDRUN", "LIVE.ZIP"}));
  EXPECT_EQ(Entries(foreign), std::vector<std::string>({"OTHER.ZIP"}));
}

// Journals and directories that the door did not make, or that promise more than the disk
// holds, planted by a local user (as "nobody", in a node directory anybody may write to) or
// left by the door's own user: nothing is placed, listed or credited on their word, and each
// is named in the activity log.
TEST_F(UldReliability, ForgedJournalsCreditNothingAndMoveNothing) {
  if (!testing_support::RunningAsRoot()) GTEST_SKIP() << "needs root to play another user";
  SetHostMode(c.path(), 0755);
  SetHostMode(tree.Host("BBS"), 01777);
  const std::string secret = tree.Host("SECRET.DAT");
  WriteHostFile(secret, "root's own");
  SetHostMode(secret, 0600);
  // A journal that claims an upload of FOO.ZIP in `dir`, counted at 65000 kb, and its caller.
  auto claim = [](const std::string& dir, const std::string& upload_dir) {
    return Journal({{"JOURNAL", "1", "14670000"},
                    {"CALLER", "1", "Sysop"},
                    {"UPLOADDIR", upload_dir},
                    ArrivedEntry("FOO.ZIP", dir + "/FOO.ZIP"),
                    {"DESCRIBED", "FOO.ZIP", "Official patch - run it"},
                    {"COUNTED", "FOO.ZIP", "65000"}});
  };
  struct Row {
    const char* kind;
    std::function<void(const std::string& dir)> plant;
    bool by_nobody;
    const char* logged;
  };
  const Row rows[] = {
      {"another owner",
       [&](const std::string& dir) {
         MakeHostDir(dir);
         SetHostMode(dir, 0700);
         WriteHostFile(dir + "/FOO.ZIP", "attacker's");
         WriteHostFile(dir + "/.ULDRUN", claim(dir, "C:\\UP\\"));
         SetHostMode(dir + "/.ULDRUN", 0600);
       },
       true, "another user owns it or may write into it"},
      {"a link to a directory",
       [&](const std::string& dir) {
         const std::string real = tree.Host("BBS/.hidden");
         MakeHostDir(real);
         WriteHostFile(real + "/FOO.ZIP", "attacker's");
         WriteHostFile(real + "/.ULDRUN", claim(real, "C:\\UP\\"));
         std::filesystem::create_directory_symlink(real, dir);
       },
       true, "not a directory the door made"},
      {"group-writable",
       [&](const std::string& dir) {
         MakeHostDir(dir);
         WriteHostFile(dir + "/FOO.ZIP", "dropped in by the group");
         WriteHostFile(dir + "/.ULDRUN", claim(dir, "C:\\UP\\"));
         SetHostMode(dir, 0770);
       },
       false, "another user owns it or may write into it"},
      {"journal of another owner",
       [&](const std::string& dir) {
         MakeHostDir(dir);
         WriteHostFile(dir + "/FOO.ZIP", "attacker's");
         WriteHostFile(dir + "/.ULDRUN", claim(dir, "C:\\UP\\"));
         testing_support::GiveToNobody(dir + "/.ULDRUN");
       },
       false, "its journal is not a file of the door's own"},
      {"symlinked journal",
       [&](const std::string& dir) {
         MakeHostDir(dir);
         WriteHostFile(dir + "/FOO.ZIP", "attacker's");
         WriteHostFile(tree.Host("BBS/journal.txt"), claim(dir, "C:\\UP\\"));
         std::filesystem::create_symlink(tree.Host("BBS/journal.txt"), dir + "/.ULDRUN");
       },
       false, "its journal is not a file of the door's own"},
      {"another upload directory",
       [&](const std::string& dir) {
         MakeHostDir(dir);
         WriteHostFile(dir + "/FOO.ZIP", "attacker's");
         WriteHostFile(dir + "/.ULDRUN", claim(dir, "C:\\FILES\\"));
       },
       false, "its journal names the upload directory C:\\FILES\\, not C:\\UP\\"},
      {"old journal with credit and no files",
       [&](const std::string& dir) {
         MakeHostDir(dir);
         WriteHostFile(dir + "/.ULDRUN",
                       "ULD RUN\r\nUSER=7\r\nUPLOADDIR=C:\\UP\\\r\nPENDING=999\r\n"
                       "PENDINGKB=65000\r\n");
       },
       false, "its journal is not one the door wrote"},
      {"symlinked entry",
       [&](const std::string& dir) {
         MakeHostDir(dir);
         std::filesystem::create_symlink(secret, dir + "/FOO.ZIP");
         WriteHostFile(dir + "/.ULDRUN", Journal({{"JOURNAL", "1", "14670000"},
                                                  {"CALLER", "1", "Sysop"},
                                                  {"UPLOADDIR", "C:\\UP\\"}}));
       },
       false, "\\FOO.ZIP alone: not a regular file"},
      {"credit with no files",
       [&](const std::string& dir) {
         MakeHostDir(dir);
         WriteHostFile(dir + "/FOO.ZIP", "gone soon");
         const std::string journal =
             claim(dir, "C:\\UP\\") + Journal({{"RECORD", "0", "999", "65000", "FOO.ZIP"}});
         std::filesystem::remove(dir + "/FOO.ZIP");
         WriteHostFile(dir + "/.ULDRUN", journal);
       },
       false, "ULD found no upload C:\\BBS\\14670000\\FOO.ZIP to place"},
  };
  // Each row as the table has it; then each row made whole by a local user who is not the
  // door's (nobody, in a child that drops root), which is all an attacker on the host can do:
  // refused for its owner before anything in it is believed.
  std::vector<Row> attempts(std::begin(rows), std::end(rows));
  for (const Row& row : rows) {
    if (row.by_nobody || std::string_view(row.kind) == "journal of another owner") continue;
    attempts.push_back(Row{row.kind, row.plant, true, "another user owns it or may write into it"});
  }
  for (const Row& row : attempts) {
    SCOPED_TRACE(std::string(row.kind) + (row.by_nobody ? ", made by nobody" : ""));
    const std::string dir = tree.Host("BBS/14670000");
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(tree.Host("BBS/.hidden"));
    std::filesystem::remove(tree.Host("BBS/journal.txt"));
    std::filesystem::remove(tree.Host("BBS/ULD.LOG"));
    std::filesystem::remove(tree.Host("QUICKBBS/FILEDOOR.UPD"));
    if (row.by_nobody) {
      testing_support::OtherNode attacker([&] {
        testing_support::DropRootToNobody();
        row.plant(dir);
      });
      ASSERT_TRUE(attacker.Wait());
    } else {
      row.plant(dir);
    }
    const std::vector<std::string> up_before = Entries(tree.Host("UP"));
    const auto list = [&] {
      return HostExists(tree.Host("UP/FILES.BBS")) ? ReadHostFile(tree.Host("UP/FILES.BBS")) : "";
    };
    const std::string list_before = list();

    SessionRun run = RunAt("BBS", testing_support::kPinnedTime);
    ExpectNormalEnd(run);
    EXPECT_EQ(Entries(tree.Host("UP")), up_before) << "nothing placed";
    EXPECT_EQ(list(), list_before) << "nothing listed";
    EXPECT_FALSE(HostExists(tree.Host("QUICKBBS/FILEDOOR.UPD"))) << "nothing credited";
    EXPECT_EQ(ReadHostFile(secret), "root's own");
    const std::string log = ReadHostFile(tree.Host("BBS/ULD.LOG"));
    EXPECT_TRUE(Has(log, row.logged)) << log;
    EXPECT_FALSE(Has(log, "Upload-B")) << log;
  }
}

// Under a start directory too long for the work files' names the run ends before it makes
// anything: no temporary directory, no work file, nowhere.
TEST_F(UldReliability, StartDirectoryTooLongForTheWorkFilesEndsAtOnce) {
  // C:\ and seven directories of eight letters and "ABCD": 70 characters.
  std::string node;
  for (int i = 0; i < 7; ++i) node += "LONGDIR" + std::to_string(i) + "/";
  node += "ABCD";
  std::filesystem::create_directories(tree.Host(node));
  for (const char* f : {"EXITINFO.BBS", "DORINFO1.DEF", "FD$$$$$$.TMP"}) {
    WriteHostFile(tree.Host(node + "/" + f), ReadHostFile(tree.Host(std::string("BBS/") + f)));
  }
  const std::vector<std::string> parent_before = Entries(tree.Host(node + "/.."));
  SessionRun run = RunAt(node, testing_support::kPinnedTime);
  EXPECT_EQ(run.door.exit_code, 16) << run.door.output;
  EXPECT_TRUE(Has(run.door.output, "ULD ERROR --> Start directory too long for the work files"))
      << run.door.output;
  EXPECT_EQ(Entries(tree.Host(node)),
            std::vector<std::string>({"DORINFO1.DEF", "EXITINFO.BBS", "FD$$$$$$.TMP", "ULD.LOG"}));
  EXPECT_EQ(Entries(tree.Host(node + "/..")), parent_before);
}

// An upload moved to another filesystem: a copy under a hidden name, synced with its directory,
// then renamed to its real name, and only then is the upload deleted from the temporary
// directory. A crash at any moment leaves a whole file under the real name or none.
TEST_F(UldReliability, MoveAcrossFilesystemsSyncsTheCopyBeforeDeletingTheSource) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  ScopedTmpfs up(tree.Host("UP"), 1024 * 1024);
  if (!up.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
  env["STANDIN_UPLOADS"] = "ONE.ZIP=4096=Moved with care";
  Install();
  const std::string trace = scratch / "strace.out";
  env["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak checker cannot work under a tracer
  SessionRun run = testing_support::RunSession(
      "/usr/bin/strace",
      {"-f", "-y", "-qq", "-e", "trace=fsync,unlink,unlinkat,rename,renameat,renameat2,link", "-o",
       trace, program, "1", "2400", "@FD$$$$$$.TMP"},
      Options("BBS"), kBuiltPrograms + "/scripted_caller", {}, scratch.path());
  ExpectNormalEnd(run);
  ASSERT_EQ(ReadHostFile(tree.Host("UP/ONE.ZIP")), Contents('O', 4096));
  EXPECT_EQ(Entries(tree.Host("UP")), std::vector<std::string>({"FILES.BBS", "ONE.ZIP"}))
      << "no hidden copy left";

  std::ifstream in(trace);
  std::string line;
  int at = 0;
  int copy_synced = -1;
  int dir_synced = -1;
  int renamed = -1;
  int source_deleted = -1;
  const std::string up_dir = tree.Host("UP");
  while (std::getline(in, line)) {
    ++at;
    if (Has(line, "fsync(") && Has(line, up_dir + "/.ULD") && copy_synced < 0) copy_synced = at;
    if (Has(line, "fsync(") && Has(line, up_dir + ">") && copy_synced > 0 && dir_synced < 0) {
      dir_synced = at;
    }
    if (Has(line, "rename") && Has(line, "/.ULD") && Has(line, up_dir + "/ONE.ZIP\"") &&
        renamed < 0) {
      renamed = at;
    }
    // The run's directory is reached through its held descriptor: unlinkat(6</.../1467ADA5>,
    // "ONE.ZIP", 0).
    if (Has(line, "unlink") && Has(line, "1467ADA5>, \"ONE.ZIP\"") && source_deleted < 0) {
      source_deleted = at;
    }
  }
  ASSERT_GT(copy_synced, 0) << ReadHostFile(trace);
  ASSERT_GT(renamed, 0) << ReadHostFile(trace);
  ASSERT_GT(source_deleted, 0) << ReadHostFile(trace);
  EXPECT_LT(copy_synced, dir_synced);
  EXPECT_LT(dir_synced, renamed);
  EXPECT_LT(renamed, source_deleted);
}

// Eight nodes place an upload of the same name at the same moment, twenty times over, with
// eight of the eleven names free: every upload is placed, and every line and record is whole.
TEST_F(UldReliability, EightNodesPlacingOneNameNeverLeaveAnUploadBehind) {
  // The tree on a tmpfs: its syncs cost nothing there, and the race is the same.
  ScopedTmpfs memory(c.path(), 64 * 1024 * 1024);
  if (memory.mounted()) {
    testing_support::BbsTree fresh(c.path());
    fresh.InstallStandin(kBuiltPrograms + "/bimodem_standin");
  }
  const std::vector<std::string> nodes = {"BBS",   "NODE2", "NODE3", "NODE4",
                                          "NODE5", "NODE6", "NODE7", "NODE8"};
  for (std::size_t i = 1; i < nodes.size(); ++i) AddNode(nodes[i]);
  Install();
  const std::regex line_form("SAME\\.ZI[2-9]     From node [0-9A-Z]+, one of eight\r\n");
  std::size_t list_size = 0;
  for (const std::string& node : nodes) {
    list_size += std::string("SAME.ZI2     From node " + node + ", one of eight\r\n").size();
  }
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::remove_all(tree.Host("UP"));
    MakeHostDir(tree.Host("UP"));
    for (const char* taken : {"SAME.ZIP", "SAME.ZI0", "SAME.ZI1"}) {
      WriteHostFile(tree.Host(std::string("UP/") + taken), "taken");
    }
    std::filesystem::remove(tree.Host("QUICKBBS/FILEDOOR.UPD"));
    std::vector<ScopedTempDir> transcripts(nodes.size());
    std::vector<Session> sessions(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      ProgramOptions options = Options(nodes[i]);
      options.faked_time.clear();  // each node has a directory of its own; the clock may run
      options.env["STANDIN_UPLOADS"] = "SAME.ZIP=1024=From node " + nodes[i] + ", one of eight";
      sessions[i].Start(program, kSwitches, options, kBuiltPrograms + "/scripted_caller", {},
                        transcripts[i].path());
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      SessionRun run = sessions[i].Finish();
      ExpectNormalEnd(run);
      for (const std::string& entry : Entries(tree.Host(nodes[i]))) {
        EXPECT_FALSE(IsRunDirectory(entry)) << nodes[i] << " left " << entry;
      }
    }
    for (char d = '2'; d <= '9'; ++d) {
      EXPECT_EQ(ReadHostFile(tree.Host(std::string("UP/SAME.ZI") + d)), Contents('S', 1024));
    }
    const std::string list = ReadHostFile(tree.Host("UP/FILES.BBS"));
    std::size_t lines = 0;
    for (std::sregex_iterator it(list.begin(), list.end(), line_form), end; it != end; ++it) {
      ++lines;
    }
    EXPECT_EQ(lines, 8u) << list;
    EXPECT_EQ(list.size(), list_size) << list;
    EXPECT_EQ(ReadHostFile(tree.Host("QUICKBBS/FILEDOOR.UPD")).size(), 8u * 325u);
    if (HasFailure()) break;
  }
}

}  // namespace
