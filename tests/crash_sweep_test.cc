// The crash-point sweep: a whole session with five uploads is run under tools/crash_point, which
// counts every system call with which the door changes the file system and kills the door at the
// entry of a chosen one (or makes the disk full from it on). Then the next caller's clean session
// runs in the same node directory, and the door's promise is checked for every upload: placed
// whole and once in its upload directory, with one FILES.BBS line, one upload-log line, one
// activity-log line and its credit in FILEDOOR.UPD exactly once, or (unwanted) gone with the
// activity log saying so; nothing stray in the upload directory and no run directory left behind.
//
// ULD_CRASH_SWEEP=all tries every point of every layout and scenario (make crashtest); otherwise
// a sample: the first and the last point, and for every kind of call the first one after the
// transfer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "door/upload/recover_stranded_runs.h"
#include "tests/support/uld_session_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Contents;
using testing_support::HostExists;
using testing_support::kBuiltPrograms;
using testing_support::kPinnedTime;
using testing_support::ProgramOptions;
using testing_support::ReadHostFile;
using testing_support::ScopedTempDir;
using testing_support::ScopedTmpfs;
using testing_support::Session;
using testing_support::SessionRun;
using testing_support::WriteHostFile;

const std::string kTracer = kBuiltPrograms + "/crash_point";
const std::vector<std::string> kSwitches = {"1", "2400", "@FD$$$$$$.TMP"};
// The clean sessions after a crash: later the same evening, each with a directory of its own.
constexpr const char* kNextTime = "1990-03-07 22:00:00";
constexpr const char* kThirdTime = "1990-03-07 22:30:00";
const std::string kTyped = "Typed in by the caller at the prompt";
const std::string kLost = "Not available, due to carrier lost";
const std::string kOlderUpload = "the older upload that holds the name DUPE.ZIP";
const std::string kOlderLine = "DUPE.ZIP     An older upload of the same name\r\n";
constexpr std::uint16_t kUser = 42;
const std::string kCallerName = "Joe Caller";
// An upload killed at a tracer's point: exit code 128 + SIGKILL.
constexpr int kKilled = 137;

struct Upload {
  std::string name;
  std::size_t size;
  bool wanted;
  std::string bimodem_description;  // empty: the caller types one at the prompt
  std::string sent = {};            // the name the caller's side sends, when not `name`
  const std::string& Sent() const { return sent.empty() ? name : sent; }
};

// The five uploads, in the order the door takes them (DOS order of their names); one arrives under
// a host name too long for DOS and is taken in under its 8.3 name.
const std::vector<Upload> kUploads = {
    {"BIMDESC.ZIP", 5 * 1024, true, "Described by the transfer program"},
    {"DUPE.ZIP", 3 * 1024, true, "Same name as an older upload"},
    {"JUNK.EXE", 1024, false, "Nobody wants this one"},
    {"LONGFILE.TXT", 1024, true, "Its name was too long for DOS", "Longfilename.txt"},
    {"TYPED.TXT", 2 * 1024, true, ""},
};
constexpr std::uint16_t kUploadsCredited = 4;
constexpr std::uint16_t kKilobytesCredited = 5 + 3 + 1 + 2;

enum class Layout { kOneFilesystem, kUploadsOnTmpfs, kUploadsOnDriveD, kZmodem };

const char* LayoutName(Layout layout) {
  switch (layout) {
    case Layout::kOneFilesystem:
      return "one-filesystem";
    case Layout::kUploadsOnTmpfs:
      return "uploads-on-tmpfs";
    case Layout::kUploadsOnDriveD:
      return "uploads-on-drive-D";
    case Layout::kZmodem:
      return "uldzm-with-sz";
  }
  return "?";
}

// ULD_CRASH_SWEEP: "all" for every point, a list of numbers ("4,27") for exactly those points
// (to try one point again), otherwise the sample.
std::string SweepSetting() {
  const char* value = std::getenv("ULD_CRASH_SWEEP");
  return value != nullptr ? value : "";
}

std::vector<long> NamedPoints() {
  std::vector<long> points;
  std::istringstream in(SweepSetting());
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty() && item.find_first_not_of("0123456789") == std::string::npos) {
      points.push_back(std::atol(item.c_str()));
    }
  }
  return points;
}

// One counted call of the tracer's list.
struct Point {
  long k = 0;
  std::string kind;  // write, create, rename, link, unlink, mkdir, rmdir, fsync, truncate, attr
  std::string call;  // the system call's name
  std::string path;
};

struct PointList {
  long count = 0;
  std::vector<Point> points;

  const Point* At(long k) const {
    for (const Point& p : points) {
      if (p.k == k) return &p;
    }
    return nullptr;
  }
  // The first point after the transfer program ran: the door's first step on the DSZ-style log
  // (its new file `.DSZ<run>` beside it, or the log itself). 0 when the run never got that far.
  long FirstAfterTransfer() const {
    for (const Point& p : points) {
      if (p.path.find("/DSZ.LOG") != std::string::npos ||
          p.path.find("/.DSZ") != std::string::npos) {
        return p.k;
      }
    }
    return 0;
  }
};

PointList ReadPoints(const std::string& file) {
  PointList list;
  if (!HostExists(file)) return list;
  std::istringstream in(ReadHostFile(file));
  std::string word;
  in >> word >> list.count;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Point p;
    fields >> p.k >> p.kind >> p.call;
    std::getline(fields, p.path);
    if (!p.path.empty() && p.path[0] == ' ') p.path.erase(0, 1);
    list.points.push_back(p);
  }
  return list;
}

// The kind of a point as the sample tells them apart: FileDoor's update record apart from the
// other writes.
std::string SampleKind(const Point& p) {
  if (p.kind == "write" && p.path.find("FILEDOOR.UPD") != std::string::npos) return "record";
  return p.kind;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Points at which the door broke its promise in a sweep, found again by what happens there (the
// numbers move when the door changes): the sample keeps them until the door is fixed.
struct KnownPoint {
  const char* what;
  long (*find)(const PointList& list);
};

const KnownPoint kKnownPoints[] = {
    {"the journal made private, before its first entry",
     [](const PointList& list) -> long {
       for (const Point& p : list.points) {
         if (p.kind == "attr" && EndsWith(p.path, "/.ULDRUN")) return p.k;
       }
       return 0;
     }},
    {"the journal's first entry",
     [](const PointList& list) -> long {
       for (const Point& p : list.points) {
         if (p.kind == "write" && EndsWith(p.path, "/.ULDRUN")) return p.k;
       }
       return 0;
     }},
    {"the unwanted upload's entry, after its arrival's",
     [](const PointList& list) -> long {
       long entry = 0;
       for (const Point& p : list.points) {
         if (p.kind == "write" && EndsWith(p.path, "/.ULDRUN")) entry = p.k;
         if (p.kind == "unlink" && EndsWith(p.path, "/JUNK.EXE")) return entry;
       }
       return 0;
     }},
};

// The points to try, among those that change the BBS's own files (`world`: the host directory
// that holds its drives; the tracer also counts what the test's tools do in the door's process,
// such as libfaketime's shared memory): all of them, the ones named by ULD_CRASH_SWEEP, or the
// first and last, for every kind its first point after the transfer (before it, when it has none
// there), and the known points.
std::vector<long> ChoosePoints(const PointList& list, const std::string& world,
                               bool (*eligible)(const Point&) = nullptr) {
  std::vector<const Point*> ours;
  std::set<long> allowed;
  for (const Point& p : list.points) {
    if (p.path.compare(0, world.size() + 1, world + "/") != 0) continue;
    if (eligible != nullptr && !eligible(p)) continue;
    ours.push_back(&p);
    allowed.insert(p.k);
  }
  if (ours.empty()) return {};
  std::set<long> chosen;
  const std::vector<long> named = NamedPoints();
  if (!named.empty()) return named;
  if (SweepSetting() == "all") {
    for (const Point* p : ours) chosen.insert(p->k);
    return {chosen.begin(), chosen.end()};
  }
  chosen.insert(ours.front()->k);
  chosen.insert(ours.back()->k);
  for (const KnownPoint& known : kKnownPoints) {
    if (const long k = known.find(list); allowed.count(k) != 0) chosen.insert(k);
  }
  const long after = list.FirstAfterTransfer();
  std::map<std::string, long> first_after;
  std::map<std::string, long> first_any;
  for (const Point* point : ours) {
    const Point& p = *point;
    const std::string kind = SampleKind(p);
    first_any.emplace(kind, p.k);
    if (p.k >= after) first_after.emplace(kind, p.k);
  }
  for (const auto& [kind, k] : first_any) {
    const auto there = first_after.find(kind);
    chosen.insert(there != first_after.end() ? there->second : k);
  }
  return {chosen.begin(), chosen.end()};
}

std::string Describe(const PointList& list, long k) {
  const Point* p = list.At(k);
  if (p == nullptr) return "K=" + std::to_string(k) + " (not in the count list)";
  return "K=" + std::to_string(k) + " " + p->kind + " " + p->call + " " + p->path;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::size_t CountLines(const std::vector<std::string>& lines, const std::string& needle) {
  std::size_t n = 0;
  for (const std::string& l : lines) n += l.find(needle) != std::string::npos ? 1 : 0;
  return n;
}

std::uint16_t Get16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The tracer itself, on a shell whose own redirections are the calls it counts: the program it
// starts (cp) runs untraced, and a write to standard output (a pipe) is not counted.
TEST(CrashPoint, CountsKillsAndFillsTheProgramsOwnCallsOnly) {
  // The shell's own complaints go to /dev/null: standard error may be a regular file (a log the
  // sweep's output is kept in), whose writes would count.
  const std::string script = "exec 2>/dev/null; echo one >f1; echo two >>f1; cp f1 f2; echo piped";
  const std::string all = "create f1;write f1;create f1;write f1;";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::optional<std::string> f1;  // nothing: no such file
    std::optional<std::string> f2;
    std::string points;  // kind and file of each point listed
  };
  const Row rows[] = {
      {"counted only", {}, 0, "one\ntwo\n", "one\ntwo\n", all},
      {"killed before the first write",
       {"--kill-at", "2"},
       kKilled,
       "",
       std::nullopt,
       "create f1;write f1;"},
      {"killed before the second open",
       {"--kill-at", "3"},
       kKilled,
       "one\n",
       std::nullopt,
       "create f1;write f1;create f1;"},
      // The second open finds f1 there: a full disk does not refuse it.
      {"full from the first write on", {"--enospc-from", "2"}, 0, "", "", all},
      {"full from the start",
       {"--enospc-from", "1"},
       0,
       std::nullopt,
       std::nullopt,
       "create f1;create f1;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedTempDir dir;
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"--count", dir / "points", "--", "/bin/sh", "-c", script});
    ProgramOptions options;
    options.cwd = dir.path();
    const testing_support::ProgramRun run = testing_support::RunProgram(kTracer, args, options);
    EXPECT_EQ(run.exit_code, row.exit_code) << run.output;
    if (row.exit_code == 0) {
      EXPECT_EQ(run.output, "piped\n");
    }
    for (const auto& [file, want] : {std::pair{"f1", row.f1}, std::pair{"f2", row.f2}}) {
      EXPECT_EQ(HostExists(dir / file), want.has_value()) << file;
      if (want && HostExists(dir / file)) {
        EXPECT_EQ(ReadHostFile(dir / file), *want) << file;
      }
    }
    const PointList list = ReadPoints(dir / "points");
    std::string points;
    for (const Point& p : list.points) {
      points += p.kind + " " + p.path.substr(p.path.rfind('/') + 1) + ";";
    }
    EXPECT_EQ(points, row.points);
    EXPECT_EQ(list.count, static_cast<long>(list.points.size()));
  }
}

class CrashSweep : public testing_support::UldSessionFixture {
 protected:
  // Sets the sweep up for `layout`; false, with the reason in `why`, where this host cannot.
  bool Prepare(Layout layout, std::string& why) {
    layout_ = layout;
    // The whole world on a filesystem in memory where one can be mounted: a crash loses nothing
    // of what the page cache holds, so every point is the same there, and syncs cost nothing.
    world_ = std::make_unique<ScopedTmpfs>(c.path(), 64 * 1024 * 1024);
    up_host_ = tree.Host("UP");
    up_dos_ = "C:\\UP\\";
    if (layout == Layout::kUploadsOnTmpfs) {
      tmpfs_ = std::make_unique<ScopedTmpfs>(up_host_, 4 * 1024 * 1024);
      if (!tmpfs_->mounted()) {
        why = "cannot mount a small filesystem here";
        return false;
      }
    }
    if (layout == Layout::kUploadsOnDriveD) {
      // Drive D: on the same filesystem as drive C:, so that only the drive makes the move a copy.
      env["ULD_DRIVE_D"] = tree.Host("DRIVE_D");
      up_host_ = tree.Host("DRIVE_D/UP");
      up_dos_ = "D:\\UP\\";
    }
    if (layout == Layout::kZmodem) {
      if (std::system("command -v sz >/dev/null 2>&1") != 0) {
        why = "lrzsz is not installed";
        return false;
      }
      block.SetBimodemProgram("C:\\PROTOCOL\\ULDZM");
    }
    Install();
    return true;
  }

  // A fresh world for one point: the BBS tree as the first caller finds it.
  void Reset() {
    for (const auto& e : fs::directory_iterator(c.path())) {
      if (e.path() == up_host_) continue;
      fs::remove_all(e.path());
    }
    testing_support::MakeHostDir(up_host_);
    for (const auto& e : fs::directory_iterator(up_host_)) fs::remove_all(e.path());
    testing_support::BbsTree fresh(c.path());
    fresh.InstallStandin(kBuiltPrograms + "/bimodem_standin");
    fresh.WriteBimodemConfig(up_dos_.substr(0, up_dos_.size() - 1));
    fresh.WriteFileDoorControl("UNWANTED JUNK.EXE\r\nUPLOADLOG C:\\QUICKBBS\\UPLOAD.LOG\r\n");
    WriteHostFile(up_host_ + "/DUPE.ZIP", kOlderUpload);
    WriteHostFile(up_host_ + "/FILES.BBS", kOlderLine);
    if (layout_ == Layout::kZmodem) {
      const std::string installed = tree.Host("PROTOCOL/ULDZM");
      WriteHostFile(installed, ReadHostFile(kBuiltPrograms + "/uldzm"));
      testing_support::SetHostMode(installed, 0755);
      fs::remove_all(caller_up_);
      fs::remove_all(caller_down_);
      fs::create_directories(caller_up_);
      fs::create_directories(caller_down_);
      for (const Upload& u : kUploads) {
        WriteHostFile(caller_up_ + "/" + u.Sent(), Contents(u.name[0], u.size));
      }
    }
  }

  // The caller's side of the session with the uploads.
  std::vector<std::string> UploadingCaller() const {
    std::vector<std::string> args;
    if (layout_ == Layout::kZmodem) {
      std::string files;
      for (const Upload& u : kUploads) files += " " + u.Sent();
      args = {"--run", "cd '" + caller_down_ + "' && rz -b -q", "--run",
              "cd '" + caller_up_ + "' && sz -b -q" + files};
      // ZMODEM carries no descriptions: every wanted upload is described at the prompt.
      for (const Upload& u : kUploads) {
        if (u.wanted) args.insert(args.end(), {"--answer", kTyped});
      }
      return args;
    }
    // Enter takes the transfer program's description; the one without gets typed.
    for (const Upload& u : kUploads) {
      if (u.wanted)
        args.insert(args.end(), {"--answer", u.bimodem_description.empty() ? kTyped : ""});
    }
    return args;
  }

  std::vector<std::string> CleanCaller() const {
    if (layout_ != Layout::kZmodem) return {};
    // Takes the download, then cancels the upload batch: nothing to send.
    return {"--run", "cd '" + caller_down_ + "' && rz -b -q", "--run",
            "printf '\\030\\030\\030\\030\\030\\030\\030\\030\\010\\010\\010\\010'"};
  }

  ProgramOptions DoorOptions(const char* time, bool uploads) {
    ProgramOptions options = Options("BBS");
    options.faked_time = time;
    if (uploads && layout_ != Layout::kZmodem) {
      std::string list;
      for (const Upload& u : kUploads) {
        if (!list.empty()) list += ";";
        list += u.Sent() + "=" + std::to_string(u.size) + "=" + u.bimodem_description;
      }
      options.env["STANDIN_UPLOADS"] = list;
    }
    return options;
  }

  // The first caller's session with the five uploads, the door under the tracer with
  // `tracer_args`.
  SessionRun UploadSession(const std::vector<std::string>& tracer_args) {
    tree.WriteDropFiles(testing_support::Caller());
    std::vector<std::string> args = tracer_args;
    args.push_back("--");
    args.push_back(program);
    args.insert(args.end(), kSwitches.begin(), kSwitches.end());
    return testing_support::RunSession(kTracer, args, DoorOptions(kPinnedTime, true),
                                       kBuiltPrograms + "/scripted_caller", UploadingCaller(),
                                       scratch.path());
  }

  // The next caller's session without uploads, at `time`; under the tracer when `tracer_args`
  // are given.
  SessionRun CleanSession(const char* time, const std::vector<std::string>& tracer_args = {}) {
    WriteNextCaller();
    std::vector<std::string> args;
    std::string door = program;
    if (!tracer_args.empty()) {
      door = kTracer;
      args = tracer_args;
      args.push_back("--");
      args.push_back(program);
    }
    args.insert(args.end(), kSwitches.begin(), kSwitches.end());
    ScopedTempDir transcript;
    return testing_support::RunSession(door, args, DoorOptions(time, false),
                                       kBuiltPrograms + "/scripted_caller", CleanCaller(),
                                       transcript.path());
  }

  // Another caller: nothing of the first caller's may be credited to this one.
  void WriteNextCaller() {
    testing_support::Caller next;
    next.name = "Next Caller";
    next.user_number = 77;
    tree.WriteDropFiles(next);
  }

  // Every way the promise is broken, in words; `arrived` when the uploads reached the door (the
  // run got past its transfer program).
  std::vector<std::string> Violations(bool arrived) {
    std::vector<std::string> v;
    std::map<std::string, std::string> files;  // every entry of the upload directory
    for (const auto& e : fs::directory_iterator(up_host_)) {
      const std::string name = e.path().filename().string();
      if (!e.is_regular_file()) {
        v.push_back("the upload directory holds " + name + ", not a file");
        continue;
      }
      files[name] = ReadHostFile(e.path().string());
    }
    if (files["DUPE.ZIP"] != kOlderUpload) {
      v.push_back("the older DUPE.ZIP of the upload directory was changed or removed");
    }
    const std::string list_text = files["FILES.BBS"];
    const std::vector<std::string> list = SplitLines(list_text);
    if (list_text.size() < 2 || list_text.compare(list_text.size() - 2, 2, "\r\n") != 0) {
      v.push_back("FILES.BBS does not end with a whole line");
    }
    if (list_text.compare(0, kOlderLine.size(), kOlderLine) != 0) {
      v.push_back("FILES.BBS lost its older line");
    }
    const std::string upload_log_path = tree.Host("QUICKBBS/UPLOAD.LOG");
    const std::string upload_log_text =
        HostExists(upload_log_path) ? ReadHostFile(upload_log_path) : "";
    const std::vector<std::string> upload_log = SplitLines(upload_log_text);
    if (!upload_log_text.empty() &&
        upload_log_text.compare(upload_log_text.size() - 2, 2, "\r\n") != 0) {
      v.push_back("the upload log does not end with a whole line");
    }
    const std::string activity_path = tree.Host("BBS/ULD.LOG");
    const std::vector<std::string> activity =
        SplitLines(HostExists(activity_path) ? ReadHostFile(activity_path) : "");

    std::set<std::string> accounted = {"DUPE.ZIP", "FILES.BBS"};
    for (const Upload& u : kUploads) {
      const std::string content = Contents(u.name[0], u.size);
      std::vector<std::string> holders;
      for (const auto& [name, bytes] : files) {
        if (bytes == content) holders.push_back(name);
      }
      for (const std::string& h : holders) accounted.insert(h);
      const std::size_t uploaded = CountLines(activity, "  Upload-B " + up_dos_ + u.name);
      // The upload log names the file as stored (DUPE.ZI0, not the older DUPE.ZIP).
      const std::string logged_name = holders.size() == 1 ? holders[0] : u.name;
      const std::size_t logged = CountLines(upload_log, " " + up_dos_ + logged_name + " - ");
      if (!arrived || !u.wanted) {
        for (const std::string& h : holders) {
          v.push_back(u.name + (arrived ? " (unwanted)" : " (never sent)") + " lies in the " +
                      "upload directory as " + h);
        }
        if (uploaded + logged != 0) v.push_back(u.name + " is logged as an upload");
        if (arrived && CountLines(activity, "ULD deleted unwanted file " + u.name) == 0) {
          v.push_back("the activity log does not say that " + u.name + " was deleted");
        }
        continue;
      }
      if (holders.size() != 1) {
        v.push_back(u.name + " lies in the upload directory " + std::to_string(holders.size()) +
                    " times, whole");
      }
      if (uploaded != 1) {
        v.push_back(u.name + " has " + std::to_string(uploaded) +
                    " Upload-B lines in the activity log");
      }
      if (logged != 1) {
        v.push_back(u.name + " has " + std::to_string(logged) + " upload-log lines");
      }
      for (const std::string& l : upload_log) {
        if (l.find(" " + up_dos_ + logged_name + " - ") != std::string::npos &&
            l.substr(l.size() - kCallerName.size()) != kCallerName) {
          v.push_back("the upload-log line of " + u.name + " names another caller: " + l);
        }
      }
      if (holders.size() != 1) continue;
      const std::string stored = holders[0];
      std::size_t listed = 0;
      for (const std::string& l : list) {
        if (l.substr(0, 13) != common::PadRight(stored, 13)) continue;
        ++listed;
        const std::string description = l.substr(13);
        const bool fits =
            description == kLost || (u.bimodem_description.empty() || layout_ == Layout::kZmodem
                                         ? description == kTyped
                                         : description == u.bimodem_description);
        if (!fits) {
          v.push_back(stored + " is listed with \"" + description + "\"");
        }
      }
      if (listed != 1) {
        v.push_back(u.name + " (stored as " + stored + ") has " + std::to_string(listed) +
                    " FILES.BBS lines");
      }
    }
    for (const auto& [name, bytes] : files) {
      if (accounted.count(name) == 0) {
        v.push_back("a stray file " + name + " (" + std::to_string(bytes.size()) +
                    " bytes) in the upload directory");
      }
    }
    for (const std::string& l : list) {
      const std::string named = l.substr(0, l.find(' '));
      if (!named.empty() && files.count(named) == 0) {
        v.push_back("FILES.BBS lists " + named + ", which is not there");
      }
    }

    const std::string upd_path = tree.Host("QUICKBBS/FILEDOOR.UPD");
    const std::string upd = HostExists(upd_path) ? ReadHostFile(upd_path) : "";
    if (upd.size() % 325 != 0) {
      v.push_back("FILEDOOR.UPD is " + std::to_string(upd.size()) + " bytes, no whole records");
    }
    unsigned uploads = 0;
    unsigned kilobytes = 0;
    for (std::size_t at = 0; at + 325 <= upd.size(); at += 325) {
      const std::string record = upd.substr(at, 325);
      if (Get16(record, 1) != kUser ||
          record.compare(3, kCallerName.size() + 1, kCallerName + std::string(1, '\0')) != 0) {
        v.push_back("an update record credits another caller than " + kCallerName);
      }
      uploads += Get16(record, 299);
      kilobytes += Get16(record, 301);
    }
    const unsigned want_uploads = arrived ? kUploadsCredited : 0;
    const unsigned want_kb = arrived ? kKilobytesCredited : 0;
    if (uploads != want_uploads || kilobytes != want_kb) {
      v.push_back("FILEDOOR.UPD credits " + std::to_string(uploads) + " uploads, " +
                  std::to_string(kilobytes) + " kb instead of " + std::to_string(want_uploads) +
                  ", " + std::to_string(want_kb));
    }
    for (const auto& e : fs::directory_iterator(tree.Host("BBS"))) {
      if (door::IsRunDirectoryName(e.path().filename().string())) {
        v.push_back("run directory " + e.path().filename().string() + " left in the node");
      }
      // A DSZ-style log being written under its run's own name beside the real one.
      if (e.path().filename().string().rfind(".DSZ", 0) == 0) {
        v.push_back("unfinished DSZ-style log " + e.path().filename().string() + " left");
      }
    }
    return v;
  }

  // Tries point `k` of `list`: prints one line, adds what went wrong to `failures`.
  void Report(const std::string& layout, const std::string& point,
              const std::vector<std::string>& violations, std::vector<std::string>& failures) {
    std::string line = layout + " " + point + ": ";
    if (violations.empty()) {
      line += "ok";
    } else {
      for (std::size_t i = 0; i < violations.size(); ++i) line += (i ? "; " : "") + violations[i];
      // What the runs said they did, for the one who reads the failure.
      const std::string activity = tree.Host("BBS/ULD.LOG");
      failures.push_back(line + "\nactivity log:\n" +
                         (HostExists(activity) ? ReadHostFile(activity) : "(none)"));
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

  // The whole session under the tracer's count: the list of its points. Its own result must
  // keep the promise too (no crash at all).
  PointList CountPoints(std::vector<std::string>& failures, const std::string& layout) {
    Reset();
    const std::string file = scratch / "points";
    SessionRun run = UploadSession({"--count", file});
    PointList list = ReadPoints(file);
    std::vector<std::string> violations = Violations(true);
    if (run.door.exit_code != 0) {
      violations.push_back("the uncrashed run ended with " + std::to_string(run.door.exit_code) +
                           ": " + run.door.output);
    }
    Report(layout, "no crash (" + std::to_string(list.count) + " points)", violations, failures);
    return list;
  }

  // Runs the first caller's session killed at `k`; true when the uploads had reached the door.
  bool KilledAt(long k, std::vector<std::string>& problems) {
    const std::string file = scratch / "killed";
    SessionRun run = UploadSession({"--kill-at", std::to_string(k), "--count", file});
    if (run.door.exit_code != kKilled) {
      problems.push_back("the run was not killed at point " + std::to_string(k) + " (exit " +
                         std::to_string(run.door.exit_code) + ")");
    }
    const long after = ReadPoints(file).FirstAfterTransfer();
    return after != 0 && after <= k;
  }

  void ExpectCleanEnd(const SessionRun& run, const std::string& which,
                      std::vector<std::string>& problems) {
    if (run.door.exit_code != 0) {
      problems.push_back(which + " ended with " + std::to_string(run.door.exit_code) + ": " +
                         run.door.output);
    }
  }

  void SweepLayout(Layout layout) {
    std::string why;
    if (!Prepare(layout, why)) GTEST_SKIP() << why;
    const std::string name = LayoutName(layout);
    std::vector<std::string> failures;
    const PointList list = CountPoints(failures, name);
    ASSERT_GT(list.count, 0) << "the tracer counted nothing";
    const std::vector<long> chosen = ChoosePoints(list, c.path());
    for (long k : chosen) {
      Reset();
      std::vector<std::string> problems;
      const bool arrived = KilledAt(k, problems);
      ExpectCleanEnd(CleanSession(kNextTime), "the clean run", problems);
      for (std::string& p : Violations(arrived)) problems.push_back(std::move(p));
      Report(name, Describe(list, k), problems, failures);
    }
    std::printf("%s: %zu points tried, %zu violations\n", name.c_str(), chosen.size(),
                failures.size());
    for (const std::string& f : failures) ADD_FAILURE() << f;
  }

  Layout layout_ = Layout::kOneFilesystem;
  std::string up_host_;
  std::string up_dos_;
  std::unique_ptr<ScopedTmpfs> world_;
  std::unique_ptr<ScopedTmpfs> tmpfs_;
  std::string caller_up_ = scratch / "caller/up";
  std::string caller_down_ = scratch / "caller/down";
};

// The point at which a killed run strands all its uploads: its first call after the transfer
// that reaches into the upload directory (the first upload about to be placed).
long StrandingPoint(const PointList& list, const std::string& up_host) {
  const long after = list.FirstAfterTransfer();
  for (const Point& p : list.points) {
    if (p.k >= after && p.path.find(up_host + "/") != std::string::npos) return p.k;
  }
  return 0;
}

// True for the kinds of call that a full disk makes fail.
bool NeedsRoom(const Point& p) {
  return p.kind == "write" || p.kind == "create" || p.kind == "mkdir" || p.kind == "link";
}

TEST_F(CrashSweep, OneFilesystem) {
  SweepLayout(Layout::kOneFilesystem);
}

TEST_F(CrashSweep, UploadDirectoryOnAnotherFilesystem) {
  SweepLayout(Layout::kUploadsOnTmpfs);
}

TEST_F(CrashSweep, UploadDirectoryOnAnotherDrive) {
  SweepLayout(Layout::kUploadsOnDriveD);
}

TEST_F(CrashSweep, UldzmReceivingFromSz) {
  SweepLayout(Layout::kZmodem);
}

// The first run dies with its uploads stranded; the next run, which finishes them, is killed at
// each of its own points; then one clean run, and the promise holds.
TEST_F(CrashSweep, KilledWhileRecovering) {
  std::string why;
  if (!Prepare(Layout::kOneFilesystem, why)) GTEST_SKIP() << why;
  const std::string name = "recovering";
  std::vector<std::string> failures;
  const PointList first = CountPoints(failures, name);
  const long strand = StrandingPoint(first, up_host_);
  ASSERT_GT(strand, 0) << "no point reaches into the upload directory";

  Reset();
  std::vector<std::string> problems;
  ASSERT_TRUE(KilledAt(strand, problems));
  const std::string file = scratch / "recovering";
  ExpectCleanEnd(CleanSession(kNextTime, {"--count", file}), "the recovering run", problems);
  const PointList list = ReadPoints(file);
  for (std::string& p : Violations(true)) problems.push_back(std::move(p));
  Report(name,
         "first run killed at " + Describe(first, strand) + ", recovering run not (" +
             std::to_string(list.count) + " points)",
         problems, failures);

  const std::vector<long> chosen = ChoosePoints(list, c.path());
  for (long k : chosen) {
    Reset();
    problems.clear();
    KilledAt(strand, problems);
    const SessionRun recovering = CleanSession(kNextTime, {"--kill-at", std::to_string(k)});
    if (recovering.door.exit_code != kKilled) {
      problems.push_back("the recovering run was not killed at point " + std::to_string(k) +
                         " (exit " + std::to_string(recovering.door.exit_code) + ")");
    }
    ExpectCleanEnd(CleanSession(kThirdTime), "the clean run", problems);
    for (std::string& p : Violations(true)) problems.push_back(std::move(p));
    Report(name, Describe(list, k), problems, failures);
  }
  std::printf("%s: %zu points tried, %zu violations\n", name.c_str(), chosen.size(),
              failures.size());
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

// The disk is full for the door from one point on (every later call that needs room fails with
// ENOSPC); the next run has room again and finishes what is left.
TEST_F(CrashSweep, DiskFullFromEachPoint) {
  std::string why;
  if (!Prepare(Layout::kOneFilesystem, why)) GTEST_SKIP() << why;
  const std::string name = "disk-full";
  std::vector<std::string> failures;
  const PointList list = CountPoints(failures, name);
  // Only calls that need room fail: a point of another kind is the next such point's run again.
  const std::vector<long> chosen = ChoosePoints(list, c.path(), NeedsRoom);
  for (long k : chosen) {
    Reset();
    std::vector<std::string> problems;
    const std::string file = scratch / "full";
    UploadSession({"--enospc-from", std::to_string(k), "--count", file});
    const bool arrived = ReadPoints(file).FirstAfterTransfer() != 0;
    ExpectCleanEnd(CleanSession(kNextTime), "the run with room again", problems);
    for (std::string& p : Violations(arrived)) problems.push_back(std::move(p));
    Report(name, Describe(list, k), problems, failures);
  }
  std::printf("%s: %zu points tried, %zu violations\n", name.c_str(), chosen.size(),
              failures.size());
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

// Two runs start at the same moment in the node directory of a run that died with its uploads
// stranded: one of them finishes the dead run, the other leaves it alone, and nothing is done
// twice.
TEST_F(CrashSweep, TwoRunsRecoverOneDeadRun) {
  std::string why;
  if (!Prepare(Layout::kOneFilesystem, why)) GTEST_SKIP() << why;
  const std::string name = "two-recovering";
  std::vector<std::string> failures;
  const PointList first = CountPoints(failures, name);
  const long strand = StrandingPoint(first, up_host_);
  ASSERT_GT(strand, 0) << "no point reaches into the upload directory";
  const int rounds = SweepSetting() == "all" ? 20 : 2;
  for (int round = 1; round <= rounds; ++round) {
    Reset();
    std::vector<std::string> problems;
    KilledAt(strand, problems);
    WriteNextCaller();
    ScopedTempDir transcripts[2];
    Session sessions[2];
    for (int i = 0; i < 2; ++i) {
      sessions[i].Start(program, kSwitches, DoorOptions(kNextTime, false),
                        kBuiltPrograms + "/scripted_caller", CleanCaller(), transcripts[i].path());
    }
    for (int i = 0; i < 2; ++i) {
      ExpectCleanEnd(sessions[i].Finish(), "run " + std::to_string(i + 1), problems);
    }
    for (std::string& p : Violations(true)) problems.push_back(std::move(p));
    Report(name,
           "round " + std::to_string(round) + ", first run killed at " + Describe(first, strand),
           problems, failures);
  }
  std::printf("%s: %d points tried, %zu violations\n", name.c_str(), rounds, failures.size());
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

}  // namespace
