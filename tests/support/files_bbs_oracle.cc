/*
 * Scans FILES.BBS from the top and stops at the first line that contains the name, returning the
 * blanks it started with on every path that finds no description.
 */
#include "tests/support/files_bbs_oracle.h"

#include "common/bimodem_files.h"
#include "common/text.h"
#include "platform/files/paths.h"
#include "platform/files/text_file.h"

namespace testing_support {

std::string FindFilesBbsDescription(std::string_view directory, std::string_view file_name,
                                    std::span<std::uint8_t> text_buffer) {
  // FILES.BBS: a 12-character file name and a blank, then the description from character 14.
  constexpr std::size_t kDescriptionStart = 13;
  std::string result(common::kSendListFieldWidth, ' ');
  platform::TextReader reader(text_buffer);
  if (!reader.Open(platform::WithTrailingSeparator(directory) + "FILES.BBS").ok()) return result;
  std::string line;
  // An empty name would be found at position 0 of any line, so the loop is not entered for it.
  while (!file_name.empty()) {
    platform::Status status;
    if (reader.AtEnd(&status) || !reader.ReadLine(line).ok()) break;
    if (line.find(file_name) == std::string::npos) continue;
    // A matching line of 13 characters ends the search with blanks; one of 14 gives a single
    // character, then padding.
    if (line.size() > kDescriptionStart) {
      result = common::PadRight(std::string_view(line).substr(kDescriptionStart),
                                common::kSendListFieldWidth);
    }
    break;
  }
  reader.Close();
  return result;
}

}  // namespace testing_support
