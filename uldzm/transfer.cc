#include "uldzm/transfer.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "common/bimodem_files.h"
#include "common/dos_names.h"
#include "common/staged_uploads.h"
#include "common/text.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/process/signals.h"
#include "uldzm/lrzsz_report.h"
#include "uldzm/peer_program.h"
#include "uldzm/zfile_filter.h"

namespace uldzm {
namespace {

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

// The downloads: every listed file that exists, within the limits, sent by one sz. The caller's
// bytes that sz never read are left in `unread` for rz.
void SendFiles(const TransferPlan& plan, TransferResult& result, std::string& unread) {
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
  // sz sent the whole file: it went through, with as many bytes as the file has where sz
  // counted them.
  auto whole = [](const FileReport* found, const Listed& l) {
    return found != nullptr && found->complete && (!found->counted || found->bytes == l.size);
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

  // -v: the files and how the transfer ended, without a progress line for every KiB.
  std::vector<std::string> argv = {plan.sz, "-v", "-b"};
  for (const Listed& l : chosen) argv.push_back(l.host_path);
  PeerStart start;
  start.answer_within = plan.answer_within;
  const PeerRun run = RunPeer(argv, ".", plan.line, nullptr, plan.deadline, &Stopped, start);
  unread = run.unread;
  if (!run.started) {
    result.note = "sz cannot be started: " + run.report;
    return;
  }
  // sz names each file by its last component, in the order given; one that vanished before
  // sz opened it has no report.
  const std::vector<FileReport> reports = ReadSendReport(run.report);
  std::vector<const FileReport*> found_for;
  std::size_t next = 0;
  std::uint64_t sent = 0;
  for (const Listed& l : chosen) {
    const FileReport* found = nullptr;
    for (std::size_t r = next; r < reports.size(); ++r) {
      if (reports[r].name == LastComponent(l.host_path)) {
        found = &reports[r];
        next = r + 1;
        break;
      }
    }
    found_for.push_back(found);
    if (whole(found, l)) sent += l.size;
  }
  // The rate of the files that went through, where sz did not count it: the line's, from the
  // caller's first answer to sz's end.
  const double seconds = std::chrono::duration<double>(run.answered_for).count();
  const std::uint64_t line_cps =
      seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(sent) / seconds) : 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const Listed& l = chosen[i];
    const FileReport* found = found_for[i];
    if (whole(found, l)) {
      result.log_lines.push_back(
          LogLine('S', l.size, found->counted ? found->cps : line_cps, l.dos_path));
    } else {
      result.log_lines.push_back(LogLine('S', found ? found->bytes : 0, std::nullopt, l.dos_path));
    }
  }
  if (run.deadline_passed) result.note = "the caller's time ran out during the downloads";
  if (run.unanswered) {
    result.unanswered = true;
    result.note = "the caller's terminal never answered ZMODEM";
  }
  if (run.line_ended) {
    result.line_ended = true;
    result.note = "the caller hung up during the downloads";
  }
}

// The names in the upload directory that belong to the run, never given to an upload.
std::set<std::string> ReservedNames(const TransferPlan& plan) {
  std::set<std::string> names(common::kBimodemWorkFiles.begin(), common::kBimodemWorkFiles.end());
  for (const std::string& path :
       {plan.config.log_file, plan.config.send_list, plan.request.description_file}) {
    if (!path.empty()) names.insert(common::UpperCase(LastComponent(path)));
  }
  return names;
}

// The staging directory's intake. With rz's `reports`, whole means that rz closed the file after
// its end and it holds every byte the caller announced; without (what an earlier uldzm left), that
// it holds every byte announced.
common::StagedIntake Intake(const TransferPlan& plan,
                            const std::map<std::string, FileReport>* reports) {
  common::StagedIntake intake;
  intake.dir = plan.config.upload_dir;
  intake.reserved = ReservedNames(plan);
  if (reports == nullptr) return intake;
  intake.whole = [reports](const common::StagedUpload& upload, std::uint64_t size) {
    const auto it = reports->find(upload.staged);
    return it != reports->end() && it->second.complete && size == upload.length &&
           size == it->second.bytes;
  };
  return intake;
}

// The uploads: one rz in the staging directory, its names given by the filter and written down in
// the staging manifest before rz sees them; then every whole file placed, the rest removed.
void ReceiveFiles(const TransferPlan& plan, TransferResult& result, const std::string& unread) {
  if (std::chrono::steady_clock::now() >= plan.deadline || Stopped()) return;
  const std::string staging_dos = plan.config.upload_dir + std::string(common::kStagingDirName);
  const std::string staging_host = HostPath(staging_dos);
  if (staging_host.empty()) {
    result.note = "the upload directory " + plan.config.upload_dir + " cannot be found";
    return;
  }
  // A staging directory of an earlier uldzm in the same directory (the door makes a new one for
  // every run, so only a run by hand finds one): taken in first, never thrown away.
  if (platform::LookAt(staging_dos).kind != platform::HostEntry::Kind::kMissing &&
      !common::TakeInStaged(Intake(plan, nullptr)).finished) {
    result.note = "the staging directory " + staging_host + " of an earlier run is still there";
    return;
  }
  const platform::Status made = platform::MakePrivateDir(staging_dos);
  if (!made.ok()) {
    result.note = "no staging directory " + staging_host + ": " + made.ToString();
    return;
  }
  platform::SyncDirectoryOf(staging_dos);
  common::StagingManifest manifest;
  const platform::Status created = manifest.Create(staging_dos);
  if (!created.ok()) {
    result.note = "no staging manifest in " + staging_host + ": " + created.ToString();
    platform::RemoveDir(staging_dos);
    return;
  }
  ZfileNameFilter filter([&manifest](const ZfileNameFilter::Offer& offer) {
    return manifest.Append({offer.staged, offer.length, offer.sent});
  });
  // Restricted mode (lrzsz's default) stays on: it never overwrites and never leaves the
  // directory, should a name ever pass the filter unchanged.
  PeerStart start;
  start.answer_within = plan.answer_within;
  start.input = unread;
  start.relay_output = true;  // killed with uldzm, rz keeps the partial file for the door
  const PeerRun run = RunPeer({plan.rz, "-vv", "-b"}, staging_host, plan.line, &filter,
                              plan.deadline, &Stopped, start);
  if (!run.started) result.note = "rz cannot be started: " + run.report;

  std::map<std::string, FileReport> reports;
  for (const FileReport& r : ReadReceiveReport(run.report)) reports[r.name] = r;
  const common::IntakeResult taken = common::TakeInStaged(Intake(plan, &reports));
  std::map<std::string, const common::StagedResult*> results;
  for (const common::StagedResult& s : taken.results) {
    if (s.listed) results[s.upload.staged] = &s;
  }
  for (const ZfileNameFilter::Offer& offer : filter.offers()) {
    const auto report = reports.find(offer.staged);
    const auto found = results.find(offer.staged);
    const common::StagedResult* s = found == results.end() ? nullptr : found->second;
    if (s != nullptr && s->outcome == common::StagedOutcome::kPlaced) {
      const std::optional<std::uint64_t> cps =
          report != reports.end() ? std::optional<std::uint64_t>(report->second.cps) : std::nullopt;
      result.log_lines.push_back(LogLine('R', s->size, cps, plan.config.upload_dir + s->name));
    } else if (offer.refused || report != reports.end() ||
               (s != nullptr && s->outcome != common::StagedOutcome::kGone)) {
      // Refused, cut short or never begun: the door never sees it.
      result.log_lines.push_back(LogLine('R', s != nullptr ? s->size : 0, std::nullopt,
                                         plan.config.upload_dir + common::SafeDosName(offer.sent)));
    }
  }
  if (!taken.finished) result.note = "uploads are left in " + staging_host;
  if (std::any_of(filter.offers().begin(), filter.offers().end(),
                  [](const ZfileNameFilter::Offer& o) { return o.refused; })) {
    result.note = "the staging manifest cannot be written: uploads were refused";
  }
  if (run.deadline_passed) result.note = "the caller's time ran out during the uploads";
  if (run.unanswered) {
    result.unanswered = true;
    result.note = "the caller's terminal never answered ZMODEM";
  }
  if (run.line_ended) result.note = "the caller hung up during the uploads";
}

}  // namespace

TransferResult RunTransfer(const TransferPlan& plan) {
  TransferResult result;
  // Plain text before the first header: ZMODEM programs pass over it, a person reads it.
  WriteToLine(plan.line, kStartNotice);
  std::string unread;
  SendFiles(plan, result, unread);
  if (!Stopped() && !result.line_ended && !result.unanswered) ReceiveFiles(plan, result, unread);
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
