#include "uldzm/transfer.h"

#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "common/text.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/peer_program.h"
#include "platform/signals.h"
#include "uldzm/dos_names.h"
#include "uldzm/lrzsz_report.h"
#include "uldzm/zfile_filter.h"

namespace uldzm {
namespace {

namespace fs = std::filesystem;

// The hidden directory inside the upload directory where rz writes; invisible to the door's
// DOS view, and removed before uldzm ends.
constexpr std::string_view kStagingName = ".ULDZM";
constexpr unsigned kMaxOtherNames = 9999;

bool Stopped() {
  return platform::StopSignalled() || platform::HangupSignalled();
}

std::string LastComponent(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string HostPath(const std::string& dos_path) {
  std::string host;
  if (!platform::ResolvePath(dos_path, host).ok()) return {};
  return host;
}

// The downloads: every listed file that exists, within the limits, sent by one sz.
void SendFiles(const TransferPlan& plan, TransferResult& result) {
  std::string list;
  {
    platform::DosFile file;
    std::uint32_t size = 0;
    if (plan.config.send_list.empty() ||
        !file.Open(plan.config.send_list, platform::OpenMode::kRead).ok() ||
        !file.Size(size).ok()) {
      return;  // nothing to send
    }
    list.resize(size);
    std::uint32_t got = 0;
    if (!file.Read(list.data(), size, got).ok()) got = 0;
    list.resize(got);
  }
  struct Listed {
    std::string dos_path;
    std::string host_path;
    std::uint32_t size = 0;
  };
  std::vector<Listed> existing;
  for (const std::string& path : ReadSendList(list)) {
    platform::DosFile file;
    Listed l{path, HostPath(path)};
    if (l.host_path.empty() || !file.Open(path, platform::OpenMode::kRead).ok() ||
        !file.Size(l.size).ok()) {
      continue;  // not there: not sent, not logged
    }
    existing.push_back(l);
  }
  std::vector<std::uint32_t> sizes;
  for (const Listed& l : existing) sizes.push_back(l.size);
  std::vector<Listed> chosen;
  for (std::size_t i :
       ChooseDownloads(sizes, plan.request.byte_limit, plan.request.minutes, plan.request.rate)) {
    chosen.push_back(existing[i]);
  }
  if (chosen.empty() || Stopped()) return;

  std::vector<std::string> argv = {plan.sz, "-vv", "-b"};
  for (const Listed& l : chosen) argv.push_back(l.host_path);
  const platform::PeerRun run =
      platform::RunPeer(argv, ".", plan.line, nullptr, plan.deadline, &Stopped);
  if (!run.started) {
    result.note = "sz cannot be started: " + run.report;
    return;
  }
  // sz names each file by its last component, in the order given; one that vanished before
  // sz opened it has no report.
  const std::vector<FileReport> reports = ReadSendReport(run.report);
  std::size_t next = 0;
  for (const Listed& l : chosen) {
    const FileReport* found = nullptr;
    for (std::size_t r = next; r < reports.size(); ++r) {
      if (reports[r].name == LastComponent(l.host_path)) {
        found = &reports[r];
        next = r + 1;
        break;
      }
    }
    if (found != nullptr && found->complete && found->bytes == l.size) {
      result.log_lines.push_back(LogLine('S', l.size, found->cps, l.dos_path));
    } else {
      result.log_lines.push_back(LogLine('S', found ? found->bytes : 0, std::nullopt, l.dos_path));
    }
  }
  if (run.deadline_passed) result.note = "the caller's time ran out during the downloads";
  if (run.line_ended) {
    result.line_ended = true;
    result.note = "the caller hung up during the downloads";
  }
}

// The names in the upload directory that belong to the run, never given to an upload.
std::set<std::string> ReservedNames(const TransferPlan& plan) {
  std::set<std::string> names = {"BIMODEM.CFG", "BIMODEM.LOG", "BIMODEM.PTH", "BIMODEM.DES"};
  for (const std::string& path :
       {plan.config.log_file, plan.config.send_list, plan.request.description_file}) {
    if (!path.empty()) names.insert(common::UpperCase(LastComponent(path)));
  }
  return names;
}

// Moves the staged file into the upload directory under the caller's name made safe, or the
// first other name that is free. The DOS name it got, or empty when it could not be moved.
std::string Place(const TransferPlan& plan, const std::string& staged_dos, const std::string& sent,
                  const std::set<std::string>& reserved) {
  const std::string name = SafeDosName(sent);
  for (unsigned n = 0; n <= kMaxOtherNames; ++n) {
    const std::string candidate = n == 0 ? name : OtherDosName(name, n);
    const std::string target = plan.config.upload_dir + candidate;
    if (reserved.count(candidate) != 0 || platform::FileExists(target)) continue;
    const platform::Status moved = platform::RenameFile(staged_dos, target);
    if (moved.ok()) return candidate;
    if (moved.error() != platform::DosError::kFileExists) return {};
  }
  return {};
}

// The uploads: one rz in the staging directory, its names given by the filter.
void ReceiveFiles(const TransferPlan& plan, TransferResult& result) {
  if (std::chrono::steady_clock::now() >= plan.deadline || Stopped()) return;
  const std::string staging_dos = plan.config.upload_dir + std::string(kStagingName);
  const std::string staging_host = HostPath(staging_dos);
  std::error_code error;
  if (staging_host.empty()) {
    result.note = "the upload directory " + plan.config.upload_dir + " cannot be found";
    return;
  }
  fs::remove_all(staging_host, error);  // a dead run's leftovers
  if (!fs::create_directory(staging_host, error)) {
    result.note = "no staging directory " + staging_host + ": " + error.message();
    return;
  }
  ZfileNameFilter filter;
  // Restricted mode (lrzsz's default) stays on: it never overwrites and never leaves the
  // directory, should a name ever pass the filter unchanged.
  const platform::PeerRun run = platform::RunPeer({plan.rz, "-vvv", "-b"}, staging_host, plan.line,
                                                  &filter, plan.deadline, &Stopped);
  if (!run.started) result.note = "rz cannot be started: " + run.report;

  std::map<std::string, const ZfileNameFilter::Offer*> offered;
  for (const ZfileNameFilter::Offer& o : filter.offers()) offered[o.staged] = &o;
  const std::set<std::string> reserved = ReservedNames(plan);
  for (const FileReport& r : ReadReceiveReport(run.report)) {
    const auto it = offered.find(r.name);
    if (it == offered.end()) continue;  // not a name the filter gave: nothing of ours
    const ZfileNameFilter::Offer& offer = *it->second;
    const std::string staged_host = staging_host + "/" + r.name;
    std::uintmax_t size = fs::file_size(staged_host, error);
    if (error) size = 0;
    // Whole: rz closed it after its end, and it holds every byte the caller announced.
    std::string placed;
    if (r.complete && size == offer.length && size == r.bytes) {
      placed = Place(plan, staging_dos + "\\" + r.name, offer.sent, reserved);
    }
    if (!placed.empty()) {
      result.log_lines.push_back(LogLine('R', size, r.cps, plan.config.upload_dir + placed));
    } else {
      // A partial upload is kept out: the door never sees it.
      fs::remove(staged_host, error);
      result.log_lines.push_back(
          LogLine('R', size, std::nullopt, plan.config.upload_dir + SafeDosName(offer.sent)));
    }
  }
  fs::remove_all(staging_host, error);
  if (run.deadline_passed) result.note = "the caller's time ran out during the uploads";
  if (run.line_ended) result.note = "the caller hung up during the uploads";
}

}  // namespace

TransferResult RunTransfer(const TransferPlan& plan) {
  TransferResult result;
  SendFiles(plan, result);
  if (!Stopped() && !result.line_ended) ReceiveFiles(plan, result);
  return result;
}

bool WriteLog(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  platform::DosFile file;
  if (!file.Create(path).ok()) return false;
  std::uint32_t written = 0;
  const bool whole =
      file.Write(text.data(), static_cast<std::uint32_t>(text.size()), written).ok() &&
      written == text.size();
  return file.Close().ok() && whole;
}

}  // namespace uldzm
