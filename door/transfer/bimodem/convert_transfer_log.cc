#include "door/transfer/bimodem/convert_transfer_log.h"

#include <string>

#include "common/bimodem_files.h"
#include "common/text.h"
#include "door/activity_log.h"
#include "door/door.h"
#include "door/transfer/bimodem/bimodem_work_files.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/files/text_file.h"

namespace door {
namespace {

// Columns of a Bimodem log line, counted from 1.
constexpr std::size_t kDirectionColumn = common::kTransferLogDirectionColumn;
constexpr std::size_t kRateColumn = common::kTransferLogRateColumn;  // copied as they are
constexpr std::size_t kRateWidth = common::kTransferLogRateWidth;
constexpr std::size_t kZeroRateColumn = common::kTransferLogZeroRateColumn;  // " 0.0": not sent
constexpr std::size_t kNameColumn = common::kTransferLogNameColumn;  // up to the first blank
constexpr std::size_t kNameWidth = 80;
constexpr std::size_t kLineWidth = 255;

std::string_view Columns(std::string_view line, std::size_t first, std::size_t width) {
  return line.substr(first - 1, width);
}

// The DSZ-style line for a sent file of `size` bytes at `baud` bps. Readers of DSZ logs split
// the line at blanks and take the cps and the name by their place, so every number is preceded
// by a blank, whatever its width: the size right-aligned in 6, the rate in 5, each after one
// blank. Numbers that fit (a size below 1,000,000, a rate below 100,000) give exactly the columns
// of a 7-wide size and a 6-wide rate. Bimodem's 5-column cps is copied as it is; a cps of five
// digits fills it, and then a blank keeps it apart from "bps".
std::string DszLine(std::string_view bimodem_line, std::uint32_t size, std::uint32_t baud,
                    std::string_view name) {
  std::string line;
  line += bimodem_line[kDirectionColumn - 1];
  line += ' ';
  line += common::PadLeft(std::to_string(size), 6);
  line += ' ';
  line += common::PadLeft(std::to_string(baud), 5);
  line += " bps";
  std::string_view cps = Columns(bimodem_line, kRateColumn, kRateWidth);
  if (cps.front() != ' ') line += ' ';
  line += cps;
  line += " cps ";
  line += "  0 errors     0 4096 ";
  line += name;
  line += " -1";
  return std::string(common::Cut(line, kLineWidth));
}

// The directory part of a DOS path, with its separator ("C:\NODE1\"); empty for a bare name.
std::string DirectoryOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The run's own name (its temporary directory's last part), which no other run has at the same
// time.
std::string RunName(const std::string& temp_dir) {
  const std::size_t cut = temp_dir.find_last_of("\\/:");
  return cut == std::string::npos ? temp_dir : temp_dir.substr(cut + 1);
}

}  // namespace

void ConvertTransferLog(Door& door, const BimodemWorkFiles& files) {
  RunState& r = door.run();
  platform::TextReader bimodem_log{std::span<std::uint8_t>(r.TextBuffer)};
  if (!bimodem_log.Open(files.BimodemLogFile).ok()) {
    LogActivity(door, "Bimodem <tm> LOG-file not created/in error");
    return;
  }
  // Written under a new name of its own beside it (created exclusively: never through a link
  // planted there) and then put in its place in one step, so that nobody can slip anything in
  // between a delete and a create of the log's own name.
  const std::string dsz_name = r.DszLogFile.str();
  std::string fresh = DirectoryOf(dsz_name) + ".DSZ" + RunName(r.TempDir.str());
  // A log the host names itself (DSZLOG beginning with "/"): its new name is a host path too.
  if (platform::IsHostNamedPath(dsz_name)) fresh = platform::NameHostPath(fresh);
  platform::DosFile dsz_log;
  if (!dsz_log.CreateNew(fresh).ok()) {
    bimodem_log.Close();
    LogActivity(door, "Unable to create DSZ.LOG alike file");
    return;
  }

  std::uint32_t length = 0;  // of the whole lines written
  bool lost = false;
  std::string line;
  while (!bimodem_log.AtEnd()) {
    if (!bimodem_log.ReadLine(line).ok()) break;
    if (line.size() <= kDirectionColumn || line[kDirectionColumn - 1] != 'S') continue;
    line.resize(kLineWidth, ' ');
    std::string_view name = Columns(line, kNameColumn, kNameWidth);
    name = name.substr(0, name.find(' '));

    // Only a file that is still there, and not read-only or locked, is accounted.
    platform::DosFile sent;
    if (!sent.Open(name, platform::OpenMode::kReadWrite).ok()) continue;
    std::uint32_t size = 0;
    bool sized = sent.Size(size).ok();
    sent.Close();
    if (!sized) continue;

    if (Columns(line, kZeroRateColumn, 4) == " 0.0") continue;
    std::string out = DszLine(line, size, r.DszBaudRate, name) + "\r\n";
    std::uint32_t written = 0;
    if (!dsz_log.Write(out.data(), static_cast<std::uint32_t>(out.size()), written).ok() ||
        written != out.size()) {
      // Whole lines or none: FileDoor must not account a torn line.
      dsz_log.TruncateAt(length);
      lost = true;
      break;
    }
    length += written;
  }
  bimodem_log.Close();
  if (!dsz_log.Sync().ok()) lost = true;
  if (!dsz_log.Close().ok()) lost = true;
  if (!platform::ReplaceWithFile(fresh, dsz_name).ok()) {
    platform::EraseFile(fresh);
    ReportFailure(door, "Unable to write " + dsz_name + ": downloads not logged");
    return;
  }
  platform::SyncDirectoryOf(dsz_name);
  if (lost) ReportFailure(door, "Unable to write " + dsz_name + ": downloads not all logged");
}

}  // namespace door
