#include "door/bbs/files_bbs_descriptions.h"

#include <algorithm>
#include <utility>

#include "common/text.h"
#include "door/bbs/name_search.h"
#include "platform/files/paths.h"

namespace door {
namespace {

// FILES.BBS: a 12-character file name and a blank, then the description from character 14.
constexpr std::size_t kFilesBbsDescriptionStart = 13;

std::string Blanks() {
  return std::string(kFilesBbsDescriptionWidth, ' ');
}

std::string FilesBbsPath(std::string_view directory) {
  return platform::WithTrailingSeparator(directory) + "FILES.BBS";
}

std::string DescriptionOf(std::string_view line) {
  if (line.size() <= kFilesBbsDescriptionStart) return Blanks();
  return common::PadRight(line.substr(kFilesBbsDescriptionStart), kFilesBbsDescriptionWidth);
}

}  // namespace

void SplitRequestPath(std::string_view path, std::string& directory, std::string& file_name) {
  std::size_t cut = path.find_last_of("\\:");
  if (cut == std::string_view::npos) {
    directory.clear();
    file_name = common::Cut(path, kMaxLookupFileName);
    return;
  }
  std::size_t dir_end = cut;  // the separator itself is not part of the directory ...
  if (path[cut] == ':' || cut == 0 || path[cut - 1] == ':') dir_end = cut + 1;  // ... at a root
  directory = common::Cut(path.substr(0, dir_end), kMaxLookupDirectory);
  file_name = common::Cut(path.substr(cut + 1), kMaxLookupFileName);
}

std::vector<std::string> FindFilesBbsDescriptions(std::string_view directory,
                                                  const std::vector<std::string>& file_names,
                                                  std::size_t block_size) {
  std::vector<std::string> results(file_names.size(), Blanks());

  // Each distinct name is looked for once; its description goes to every request of it. An
  // empty name matches nothing.
  std::vector<std::pair<std::string_view, std::size_t>> requests;  // (name, request), by name
  for (std::size_t i = 0; i < file_names.size(); ++i) {
    if (!file_names[i].empty()) requests.emplace_back(file_names[i], i);
  }
  if (requests.empty()) return results;
  std::sort(requests.begin(), requests.end());
  std::vector<std::string_view> names;
  std::vector<std::size_t> first_request;  // per name: where its requests begin in `requests`
  for (std::size_t k = 0; k < requests.size(); ++k) {
    if (k == 0 || requests[k].first != requests[k - 1].first) {
      names.push_back(requests[k].first);
      first_request.push_back(k);
    }
  }
  first_request.push_back(requests.size());

  // The search looks at every byte anyway, and finds the character 26 that ends the text itself.
  platform::TextBlockReader reader(block_size, platform::TextBlockReader::EndOfText::kByCaller);
  if (!reader.Open(FilesBbsPath(directory)).ok()) return results;
  NameSearch search(std::move(names));
  const NameSearch::Found found = [&](std::size_t name, std::string_view line) {
    const std::string description = DescriptionOf(line);
    for (std::size_t k = first_request[name]; k < first_request[name + 1]; ++k) {
      results[requests[k].second] = description;
    }
  };
  for (;;) {
    std::string_view lines;
    // A read error leaves the names not found yet without a description.
    if (!reader.Next(lines).ok() || lines.empty()) break;
    if (!search.Scan(lines, found)) break;
  }
  reader.Close();
  return results;
}

}  // namespace door
