// Whole sessions on a shared host whose node and upload directories anybody may write to (mode
// 0777, and 1777 with the sticky bit): a local user who is not the door's ("nobody", in a child
// that drops root) swaps the run's directory during the transfer, plants links at every shared
// file, races for the DSZ-style log's names, holds the upload's name, takes every temporary
// directory name the door could pick; and a transfer program delivers names the DOS view cannot
// show. Every row: each file outside the BBS tree stays byte for byte as it was, each upload is
// placed and listed (or the reason named), the door ends as it should.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/uld_session_fixture.h"

namespace {

namespace fs = std::filesystem;

using testing_support::Has;
using testing_support::HostExists;
using testing_support::kBuiltPrograms;
using testing_support::MakeHostDir;
using testing_support::OtherNode;
using testing_support::ReadHostFile;
using testing_support::ScopedTempDir;
using testing_support::Session;
using testing_support::SessionRun;
using testing_support::SetHostMode;
using testing_support::WriteHostFile;

constexpr int kFatal = 16;
// The run directory the pinned clock gives first.
constexpr const char* kRunDir = "1467ADA5";
// Every name the door tries: 30 two-second steps; an hour of them is planted.
constexpr int kNamesTried = 30;
constexpr int kNamesPlanted = 1801;

// The run directory name `step` two-second steps after 21:45:10 on 7 March 1990.
std::string RunDirectoryName(int step) {
  const int seconds = 21 * 3600 + 45 * 60 + 10 + 2 * step;
  const unsigned date = (10u << 9) | (3u << 5) | 7u;
  const unsigned time =
      static_cast<unsigned>((seconds / 3600) << 11 | (seconds / 60 % 60) << 5 | (seconds % 60) / 2);
  char name[16];
  std::snprintf(name, sizeof name, "%04X%04X", date, time);
  return name;
}

// Every regular file under `dir` with its bytes, and every other entry by its kind.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().string();
    if (e.is_symlink()) {
      files[name] = "link to " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      files[name] = ReadHostFile(name);
    } else {
      files[name] = "(not a file)";
    }
  }
  return files;
}

using testing_support::WaitFor;

class UldNeighbour;

// When the attacker acts.
enum class When {
  kBefore,   // once, before the session starts
  kLooping,  // over and over while the session runs
  kAtHold,   // once, while the transfer program holds after delivering
};

// An upload as it must be found: its stored name, its bytes, the list it is in.
struct Placed {
  std::string stored;
  char letter;
  std::size_t size;
  std::string list = "UP/FILES.BBS";
};

struct Attack {
  const char* name;
  When when;
  // What nobody does; throws when the host refuses it.
  std::function<void(UldNeighbour&)> act;
  // The door's exit code; the uploads then placed (when the attack got through, `acted`).
  std::function<int(bool acted)> exit_code;
  std::function<std::vector<Placed>(bool acted)> placed;
  // What else must hold.
  std::function<void(UldNeighbour&, const SessionRun&, bool acted)> check;
  // The uploads the transfer program delivers (empty: the two usual ones).
  std::string uploads = {};
};

// Test names and failures name the row.
void PrintTo(const Attack& attack, std::ostream* os) {
  *os << attack.name;
}

class UldNeighbour : public testing_support::UldSessionFixture,
                     public ::testing::WithParamInterface<std::tuple<Attack, unsigned>> {
 public:
  void SetUp() override {
    if (!testing_support::RunningAsRoot()) GTEST_SKIP() << "needs root to play another user";
    SetHostMode(c.path(), 0755);
    SetHostMode(victims.path(), 0755);
    SetHostMode(signals.path(), 0755);
    WriteHostFile(victim, "root's own file, outside the BBS\r\n");
    WriteHostFile(victims / "KEEP.TXT", "another one\r\n");
    const unsigned mode = std::get<1>(GetParam());
    SetHostMode(tree.Host("BBS"), mode);
    SetHostMode(tree.Host("UP"), mode);
    // Every shared file in a directory the neighbours may write to.
    block.SetFileDoorUpdFile("C:\\BBS\\FILEDOOR.UPD");
    tree.WriteFileDoorControl("UPLOADLOG C:\\BBS\\UPLOAD.LOG\r\nPRIVATEUPLOADS\r\n");
    env["DSZLOG"] = "C:\\BBS\\DSZ.LOG";
  }

  // Runs `act` as nobody in a child; true when the host let it do all of it.
  bool AsNobody(const std::function<void(UldNeighbour&)>& act) {
    OtherNode attacker([&] {
      testing_support::DropRootToNobody();
      act(*this);
    });
    return attacker.Wait();
  }

  std::string Host(const std::string& relative) const { return tree.Host(relative); }
  // A symbolic link at `relative` in the tree pointing at `target`; throws when refused.
  void Link(const std::string& relative, const std::string& target) {
    fs::create_symlink(target, Host(relative));
  }

  ScopedTempDir victims;
  ScopedTempDir signals;
  std::string victim = victims / "VICTIM.DAT";
  std::string mark = scratch / "hold.mark";
  std::string release = signals / "release";
  std::string stop = signals / "stop";
};

const std::vector<Placed> kUsual = {{"NEW.ZIP", 'N', 2048},
                                    {"PRIV.ZIP", 'P', 1024, "BBS/PFILES.BBS"}};
const std::string kUsualUploads =
    "NEW.ZIP=2048=A new upload for the list;PRIV.ZIP=1024=/Private upload for the sysop";

int Normal(bool) {
  return 0;
}
std::vector<Placed> Usual(bool) {
  return kUsual;
}
void Nothing(UldNeighbour&, const SessionRun&, bool) {}

// A link planted at one shared file, pointing at the victim.
Attack LinkAt(const char* name, const std::string& relative) {
  return Attack{name,   When::kBefore, [relative](UldNeighbour& t) { t.Link(relative, t.victim); },
                Normal, Usual,         Nothing};
}

// The upload's name in the upload directory held by something that is not a free name.
Attack HeldName(const char* name, const std::function<void(UldNeighbour&)>& hold) {
  return Attack{
      name,
      When::kBefore,
      hold,
      Normal,
      [](bool) {
        return std::vector<Placed>{{"NEW.ZI0", 'N', 2048},
                                   {"PRIV.ZIP", 'P', 1024, "BBS/PFILES.BBS"}};
      },
      [](UldNeighbour& t, const SessionRun&, bool) {
        EXPECT_TRUE(Has(ReadHostFile(t.Host("BBS/UPLOAD.LOG")), "C:\\UP\\NEW.ZI0 - Joe Caller"));
      }};
}

// Every run directory name from the first on, but `free_step` (-1: none).
Attack TakenRunNames(const char* name, int free_step) {
  return Attack{name,
                When::kBefore,
                [free_step](UldNeighbour& t) {
                  for (int step = 0; step < kNamesPlanted; ++step) {
                    if (step != free_step) MakeHostDir(t.Host("BBS/" + RunDirectoryName(step)));
                  }
                },
                [free_step](bool) { return free_step < 0 ? kFatal : 0; },
                [free_step](bool) { return free_step < 0 ? std::vector<Placed>{} : kUsual; },
                [free_step](UldNeighbour& t, const SessionRun& run, bool) {
                  if (free_step < 0) {
                    EXPECT_TRUE(Has(run.door.output, "Unable to create temporary directory !"))
                        << run.door.output;
                  } else {
                    EXPECT_FALSE(HostExists(t.Host("BBS/" + RunDirectoryName(free_step))))
                        << "the run's own directory goes at its end";
                  }
                  for (int step : {0, kNamesTried - 1, kNamesPlanted - 1}) {
                    if (step == free_step) continue;
                    EXPECT_TRUE(HostExists(t.Host("BBS/" + RunDirectoryName(step))));
                  }
                }};
}

const Attack kAttacks[] = {
    {"SwappedRunDirectory", When::kAtHold,
     [](UldNeighbour& t) {
       fs::rename(t.Host(std::string("BBS/") + kRunDir), t.Host("BBS/STOLEN"));
       MakeHostDir(t.Host(std::string("BBS/") + kRunDir));
       SetHostMode(t.Host(std::string("BBS/") + kRunDir), 0777);
       t.Link(std::string("BBS/") + kRunDir + "/BIMODEM.CFG", t.victim);
       t.Link(std::string("BBS/") + kRunDir + "/BIMODEM.PTH", t.victim);
       WriteHostFile(t.Host(std::string("BBS/") + kRunDir + "/EVIL.ZIP"), "the neighbour's");
     },
     [](bool acted) { return acted ? kFatal : 0; },
     [](bool acted) { return acted ? std::vector<Placed>{} : kUsual; },
     [](UldNeighbour& t, const SessionRun& run, bool acted) {
       EXPECT_FALSE(HostExists(t.Host("UP/EVIL.ZIP")));
       const std::string list =
           HostExists(t.Host("UP/FILES.BBS")) ? ReadHostFile(t.Host("UP/FILES.BBS")) : "";
       EXPECT_FALSE(Has(list, "EVIL.ZIP")) << list;
       if (acted) {
         EXPECT_TRUE(Has(run.door.output, std::string("C:\\BBS\\") + kRunDir)) << run.door.output;
         EXPECT_TRUE(Has(ReadHostFile(t.Host("BBS/ULD.LOG")), std::string("ULD ERROR --> ")))
             << "the fatal end is in the activity log";
       }
     }},
    LinkAt("LinkAtFilesBbs", "UP/FILES.BBS"),
    LinkAt("LinkAtPfilesBbs", "BBS/PFILES.BBS"),
    LinkAt("LinkAtUploadLog", "BBS/UPLOAD.LOG"),
    LinkAt("LinkAtActivityLog", "BBS/ULD.LOG"),
    {"LinkAtFileDoorUpd", When::kBefore,
     [](UldNeighbour& t) { t.Link("BBS/FILEDOOR.UPD", t.victim); }, Normal, Usual,
     [](UldNeighbour& t, const SessionRun&, bool) {
       // Refused as a full disk is: the credit waits in the journal for a later run.
       EXPECT_TRUE(Has(ReadHostFile(t.Host("BBS/ULD.LOG")),
                       "Unable to write C:\\BBS\\FILEDOOR.UPD: 2 upload(s)"))
           << ReadHostFile(t.Host("BBS/ULD.LOG"));
     }},
    LinkAt("LinkAtDszLog", "BBS/DSZ.LOG"),
    {"DszLogRace", When::kLooping,
     [](UldNeighbour& t) {
       for (const std::string& name :
            {std::string("BBS/DSZ.LOG"), std::string("BBS/.DSZ") + kRunDir}) {
         std::error_code ignored;
         fs::remove(t.Host(name), ignored);
         fs::create_symlink(t.victim, t.Host(name), ignored);
       }
     },
     Normal, Usual, Nothing},
    HeldName("DanglingLinkAtUploadName",
             [](UldNeighbour& t) { t.Link("UP/NEW.ZIP", t.victims / "NOWHERE.DAT"); }),
    HeldName("DirectoryAtUploadName", [](UldNeighbour& t) { MakeHostDir(t.Host("UP/NEW.ZIP")); }),
    TakenRunNames("EveryRunNameTaken", -1),
    TakenRunNames("AllButTheLastRunNameTaken", kNamesTried - 1),
    {"LongAndDottedArrivals", When::kBefore, [](UldNeighbour&) {}, Normal,
     [](bool) {
       return std::vector<Placed>{{"VERYLONG.ZIP", 'v', 3000},
                                  {"HIDDEN.ARJ", '.', 1500},
                                  {"TWOWORDS.TXT", 't', 1200},
                                  {"BACK.ZIP", 's', 100},
                                  {"NEW.ZIP", 'N', 2048}};
     },
     [](UldNeighbour& t, const SessionRun&, bool) {
       const std::string log = ReadHostFile(t.Host("BBS/ULD.LOG"));
       for (const char* line : {"ULD took in VERYLONG.ZIP, received as verylongname.zip",
                                "ULD took in HIDDEN.ARJ, received as .hidden.arj",
                                "ULD took in TWOWORDS.TXT, received as two%20words.txt",
                                "ULD took in BACK.ZIP, received as sub\\..\\..\\back.zip",
                                "Upload-B C:\\UP\\VERYLONG.ZIP"}) {
         EXPECT_TRUE(Has(log, line)) << line << "\n" << log;
       }
       const std::string list = ReadHostFile(t.Host("UP/FILES.BBS"));
       EXPECT_TRUE(Has(list, "VERYLONG.ZIP A long name indeed")) << list;
       EXPECT_FALSE(HostExists(t.Host(std::string("BBS/") + kRunDir))) << "nothing left behind";
       EXPECT_FALSE(HostExists(t.Host("back.zip")) || HostExists(t.Host("BACK.ZIP")))
           << "nothing went above the run's directory";
     },
     "verylongname.zip=3000=A long name indeed;.hidden.arj=1500=A dotted name here;"
     "two words.txt=1200=A blank inside the name;sub\\..\\..\\back.zip=100=Backslashes;"
     "NEW.ZIP=2048=An ordinary name beside them"},
};

TEST_P(UldNeighbour, LeavesEveryFileOutsideTheTreeAndPlacesEveryUpload) {
  const Attack& attack = std::get<0>(GetParam());
  env["STANDIN_UPLOADS"] = attack.uploads.empty() ? kUsualUploads : attack.uploads;
  const std::map<std::string, std::string> before = Snapshot(victims.path());

  bool acted = true;
  if (attack.when == When::kBefore) acted = AsNobody(attack.act);
  if (attack.when == When::kAtHold) {
    env["STANDIN_HOLD"] = "60";
    env["STANDIN_MARK"] = mark;
    env["STANDIN_RELEASE"] = release;
  }
  Install();
  Session session;
  session.Start(program, {"1", "2400", "@FD$$$$$$.TMP"}, Options("BBS"),
                kBuiltPrograms + "/scripted_caller", {}, scratch.path());
  std::unique_ptr<OtherNode> looping;
  if (attack.when == When::kLooping) {
    looping = std::make_unique<OtherNode>([&] {
      testing_support::DropRootToNobody();
      while (!HostExists(stop)) attack.act(*this);
    });
  }
  if (attack.when == When::kAtHold) {
    const bool held = WaitFor([&] { return HostExists(mark); }, 60);
    EXPECT_TRUE(held) << "the transfer program never held";
    acted = held && AsNobody(attack.act);
    WriteHostFile(release, "");
  }
  const SessionRun run = session.Finish();
  if (looping) {
    WriteHostFile(stop, "");
    EXPECT_TRUE(looping->Wait());
  }
  SCOPED_TRACE(std::string("the attack ") + (acted ? "got through the host" : "was refused"));

  EXPECT_EQ(Snapshot(victims.path()), before) << "a file outside the BBS tree changed";
  EXPECT_EQ(run.door.exit_code, attack.exit_code(acted)) << run.door.output;
  const std::string activity =
      HostExists(Host("BBS/ULD.LOG")) ? ReadHostFile(Host("BBS/ULD.LOG")) : "";
  for (const Placed& p : attack.placed(acted)) {
    SCOPED_TRACE(p.stored);
    EXPECT_EQ(HostExists(Host("UP/" + p.stored)) ? ReadHostFile(Host("UP/" + p.stored)) : "",
              std::string(p.size, p.letter));
    const std::string list =
        fs::is_regular_file(fs::symlink_status(Host(p.list))) ? ReadHostFile(Host(p.list)) : "";
    const std::string unlisted = "C:\\UP\\" + p.stored + " placed but not listed";
    EXPECT_TRUE(Has(list, "\r\n" + p.stored + " ") || list.starts_with(p.stored + " ") ||
                Has(activity, unlisted) || Has(run.door.output, unlisted))
        << "neither listed nor reported\n"
        << list << "\n"
        << activity << "\n"
        << run.door.output;
  }
  attack.check(*this, run, acted);
}

std::string RowName(const ::testing::TestParamInfo<std::tuple<Attack, unsigned>>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == 01777 ? "_Sticky1777" : "_Open0777");
}

INSTANTIATE_TEST_SUITE_P(Attacks, UldNeighbour,
                         ::testing::Combine(::testing::ValuesIn(kAttacks),
                                            ::testing::Values(0777u, 01777u)),
                         RowName);

}  // namespace
