/*
 * Rebuilds per-file results from the text that sz and rz print, one pass over its lines for each
 * direction. A line naming a file opens a new entry, and the lines after it change the last entry
 * only, so their order carries the meaning. Lines that match nothing are ignored, and so are
 * results that come before a file is named.
 */
#include "uldzm/lrzsz_report.h"

#include <cstdlib>

#include "common/text.h"

namespace uldzm {
namespace {

// The pieces of `report` between CRs and LFs, blanks around them removed, empty ones dropped.
std::vector<std::string> Lines(std::string_view report) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // When the text ends in a line break, the last round sees an empty piece, which is dropped. CR
  // LF likewise leaves an empty piece between its two characters.
  while (at <= report.size()) {
    std::size_t end = report.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = report.size();
    const std::string_view line = common::TrimControl(report.substr(at, end - at));
    if (!line.empty()) lines.emplace_back(line);
    at = end + 1;
  }
  return lines;
}

bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() &&
         common::UpperCase(line.substr(0, prefix.size())) == common::UpperCase(prefix);
}

std::uint64_t NumberAfter(std::string_view line, std::string_view marker) {
  const std::size_t at = line.find(marker);
  if (at == std::string_view::npos) return 0;
  // strtoull needs a terminating NUL, which a view does not promise, hence the copy. It skips the
  // blanks before the digits and stops after them: "/ 12000   BPS:10" with marker "/" gives 12000.
  const std::string rest(line.substr(at + marker.size()));
  return std::strtoull(rest.c_str(), nullptr, 10);
}

}  // namespace

std::vector<FileReport> ReadSendReport(std::string_view report) {
  std::vector<FileReport> files;
  std::vector<bool> skipped;
  bool all_done = false;
  for (const std::string& line : Lines(report)) {
    if (StartsWithNoCase(line, "Sending: ")) {
      files.push_back(FileReport{line.substr(9)});
      skipped.push_back(false);
    } else if (!files.empty() && StartsWithNoCase(line, "Bytes Sent:") &&
               line.find('/') == std::string::npos && line.find("BPS:") != std::string::npos) {
      FileReport& f = files.back();
      f.complete = f.counted = true;
      f.bytes = f.total = NumberAfter(line, ":");
      f.cps = NumberAfter(line, "BPS:");
    } else if (!files.empty() && line.find("skipped: ") != std::string::npos) {
      files.back().complete = files.back().counted = false;
      // Remembered apart from `complete`, because the loop at the end would otherwise take a
      // declined file for one that went through once another followed.
      skipped.back() = true;
    } else if (StartsWithNoCase(line, "Transfer complete")) {
      all_done = true;
    }
  }
  // Without final lines (sz -v): a file went through when sz went on to the next one, or when
  // the whole transfer was complete.
  for (std::size_t i = 0; i < files.size(); ++i) {
    // With A and B offered and then "Transfer incomplete", A counts as followed by B, while B has
    // neither a successor nor `all_done` and stays incomplete.
    const bool followed = i + 1 < files.size() || all_done;
    if (!files[i].counted && !skipped[i] && followed) files[i].complete = true;
  }
  return files;
}

std::vector<FileReport> ReadReceiveReport(std::string_view report) {
  std::vector<FileReport> files;
  for (const std::string& line : Lines(report)) {
    if (StartsWithNoCase(line, "Receiving: ")) {
      files.push_back(FileReport{line.substr(11)});
    } else if (!files.empty() && StartsWithNoCase(line, "Bytes received:") &&
               line.find("ETA") == std::string::npos && line.find('/') != std::string::npos) {
      FileReport& f = files.back();
      f.bytes = NumberAfter(line, ":");
      f.total = NumberAfter(line, "/");
      f.cps = NumberAfter(line, "BPS:");
      f.counted = true;
      // A closing line alone is not enough: 100 of 200 bytes gives a counted file that is not
      // complete.
      f.complete = f.bytes == f.total;
    }
  }
  return files;
}

}  // namespace uldzm
