#include "door/bbs/send_list.h"

#include <map>
#include <string>
#include <utility>

#include "common/config_block.h"
#include "common/file_utils.h"
#include "common/text.h"
#include "door/door.h"
#include "platform/files.h"
#include "platform/text_file.h"

namespace door {
namespace {

// FILES.BBS: a 12-character file name and a blank, then the description from character 14.
constexpr std::size_t kFilesBbsDescriptionStart = 13;

// Upper bound of the matcher's transition table (entries of 4 bytes, two tables while it is
// built). Names that would need a
// larger table go into a further pass over FILES.BBS.
constexpr std::size_t kMaxTableEntries = std::size_t{1} << 21;

std::string Blanks() {
  return std::string(kSendListFieldWidth, ' ');
}

std::string FilesBbsPath(std::string_view directory) {
  std::string path(directory);
  if (!path.empty() && path.back() != '\\' && path.back() != ':') path += '\\';
  return path + "FILES.BBS";
}

std::string DescriptionOf(std::string_view line) {
  if (line.size() <= kFilesBbsDescriptionStart) return Blanks();
  return common::PadRight(line.substr(kFilesBbsDescriptionStart), kSendListFieldWidth);
}

// Reads the lines of a text file in order until `take` says it has seen enough. Gives false on
// a read error, after which no further line is handed out.
template <typename Take>
bool ForEachLine(platform::TextReader& reader, std::string& line, Take take) {
  for (;;) {
    platform::Status status;
    if (reader.AtEnd(&status)) return status.ok();
    if (!reader.ReadLine(line).ok()) return false;
    if (!take(std::string_view(line))) return true;
  }
}

// Finds every occurrence of a set of names in a line in one pass over the line (a
// multi-pattern automaton). Bytes that occur in no name share one class, so the table stays
// small.
class NameMatcher {
 public:
  explicit NameMatcher(const std::vector<std::string_view>& names) {
    for (std::string_view name : names) {
      for (char c : name) {
        auto& cls = class_[static_cast<std::uint8_t>(c)];
        if (cls == 0) cls = static_cast<std::uint16_t>(classes_++);
      }
    }
    std::size_t total = 0;
    for (std::string_view name : names) total += name.size();
    next_.reserve(TableEntries(total, classes_));
    name_at_.reserve(total + 1);
    output_.reserve(total + 1);
    AddNode();
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::size_t node = 0;
      for (char c : names[i]) {
        std::size_t slot = node * classes_ + ClassOf(c);
        if (next_[slot] == 0) {
          const std::int32_t child = AddNode();
          next_[slot] = child;
        }
        node = static_cast<std::size_t>(next_[slot]);
      }
      name_at_[node] = static_cast<std::int32_t>(i);
    }
    Link();
  }

  // The table size that `names` would need.
  static std::size_t TableEntries(std::size_t total_length, std::size_t classes) {
    return (total_length + 1) * classes;
  }

  // Calls `found(i)` for every name i that occurs in `line` (a name may be reported more than
  // once); stops early when `found` returns false.
  template <typename Found>
  bool Scan(std::string_view line, Found found) const {
    std::uint32_t row = 0;
    const char* p = line.data();
    const char* const end = p + line.size();
    while (p != end) {
      // Most of a line's bytes begin no name; while no name is under way they are skipped
      // without walking the table.
      if (row == 0) {
        while (p != end && !starts_[static_cast<std::uint8_t>(*p)]) ++p;
        if (p == end) break;
      }
      const std::uint32_t entry = jump_[row + ClassOf(*p++)];
      row = entry >> 1;
      if ((entry & 1) == 0) continue;
      const std::size_t state = row / classes_;
      std::int32_t node = name_at_[state] >= 0 ? static_cast<std::int32_t>(state) : output_[state];
      for (; node >= 0; node = output_[static_cast<std::size_t>(node)]) {
        if (!found(static_cast<std::size_t>(name_at_[static_cast<std::size_t>(node)]))) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  std::size_t ClassOf(char c) const { return class_[static_cast<std::uint8_t>(c)]; }

  std::int32_t AddNode() {
    next_.resize(next_.size() + classes_, 0);
    name_at_.push_back(-1);
    output_.push_back(-1);
    return static_cast<std::int32_t>(name_at_.size() - 1);
  }

  // Turns the tree of names into a complete transition table: breadth first, each missing
  // transition takes the one of the longest proper suffix that is also a prefix of a name, and
  // each node learns the nearest such suffix where a name ends.
  void Link() {
    const std::size_t nodes = name_at_.size();
    std::vector<std::int32_t> fail(nodes, 0);
    std::vector<std::size_t> queue;
    queue.reserve(nodes);
    for (std::size_t c = 0; c < classes_; ++c) {
      std::int32_t child = next_[c];
      if (child != 0) queue.push_back(static_cast<std::size_t>(child));
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::size_t node = queue[head];
      const auto back = static_cast<std::size_t>(fail[node]);
      for (std::size_t c = 0; c < classes_; ++c) {
        std::int32_t& slot = next_[node * classes_ + c];
        if (slot == 0) {
          slot = next_[back * classes_ + c];
          continue;
        }
        const auto child = static_cast<std::size_t>(slot);
        const std::int32_t suffix = next_[back * classes_ + c];
        fail[child] = suffix;
        const auto s = static_cast<std::size_t>(suffix);
        output_[child] = name_at_[s] >= 0 ? suffix : output_[s];
        queue.push_back(child);
      }
    }
    for (std::size_t b = 0; b < starts_.size(); ++b) starts_[b] = next_[class_[b]] != 0;
    // The table that Scan walks: each entry is the target's row offset, shifted left once, with
    // the low bit set where a name ends at the target or at one of its suffixes.
    jump_.resize(next_.size());
    for (std::size_t i = 0; i < next_.size(); ++i) {
      const auto target = static_cast<std::size_t>(next_[i]);
      const bool output = name_at_[target] >= 0 || output_[target] >= 0;
      jump_[i] = static_cast<std::uint32_t>((target * classes_) << 1) | (output ? 1u : 0u);
    }
    std::vector<std::int32_t>().swap(next_);
  }

  std::array<std::uint16_t, 256> class_{};  // class 0: bytes that occur in no name
  std::size_t classes_ = 1;
  std::vector<std::int32_t> next_;     // nodes x classes; node 0 is the empty prefix
  std::vector<std::int32_t> name_at_;  // name that ends at the node, or -1
  std::vector<std::int32_t> output_;   // nearest proper suffix node where a name ends, or -1
  std::vector<std::uint32_t> jump_;    // next_ as row offsets, with the output bit
  std::array<bool, 256> starts_{};     // the byte begins a name
};

// Splits the distinct names into groups whose matcher stays within kMaxTableEntries.
std::vector<std::vector<std::string_view>> GroupNames(const std::vector<std::string_view>& names) {
  std::vector<std::vector<std::string_view>> groups;
  std::array<bool, 256> used{};
  std::size_t classes = 1;
  std::size_t total = 0;
  for (std::string_view name : names) {
    std::array<bool, 256> with = used;
    std::size_t with_classes = classes;
    for (char c : name) {
      bool& seen = with[static_cast<std::uint8_t>(c)];
      if (!seen) {
        seen = true;
        ++with_classes;
      }
    }
    if (!groups.empty() &&
        NameMatcher::TableEntries(total + name.size(), with_classes) > kMaxTableEntries) {
      groups.emplace_back();
      used = {};
      classes = 1;
      total = 0;
      for (char c : name) {
        bool& seen = used[static_cast<std::uint8_t>(c)];
        if (!seen) {
          seen = true;
          ++classes;
        }
      }
    } else {
      if (groups.empty()) groups.emplace_back();
      used = with;
      classes = with_classes;
    }
    total += name.size();
    groups.back().push_back(name);
  }
  return groups;
}

// A description whose first character is "[" and that holds a "]" loses everything up to that
// "]" (a download counter such as "[12]") and the blanks around the rest.
std::string WithoutCounter(const std::string& description) {
  if (description.empty() || description.front() != '[') return description;
  std::size_t close = description.find(']');
  if (close == std::string::npos) return description;
  return common::PadRight(common::TrimControl(std::string_view(description).substr(close + 1)),
                          kSendListFieldWidth);
}

}  // namespace

std::array<std::uint8_t, kSendListRecordSize> SendListRecord::Bytes() const {
  std::array<std::uint8_t, kSendListRecordSize> bytes{};
  constexpr std::string_view kOptions = "UNY?NYYY";
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    bytes[kSendListOptions + i] = static_cast<std::uint8_t>(kOptions[i]);
  }
  bytes[kSendListVerify] = static_cast<std::uint8_t>(verify_files);
  auto put = [&](std::size_t offset, std::string_view text) {
    std::string field = common::PadRight(text, kSendListFieldWidth);
    for (std::size_t i = 0; i < kSendListFieldWidth; ++i) {
      bytes[offset + i] = static_cast<std::uint8_t>(field[i]);
    }
  };
  put(kSendListPath, path);
  put(kSendListSecond, "");
  put(kSendListDescription, description);
  return bytes;
}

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

std::string FindFilesBbsDescription(std::string_view directory, std::string_view file_name,
                                    std::span<std::uint8_t> text_buffer) {
  std::string result = Blanks();
  platform::TextReader reader(text_buffer);
  if (!reader.Open(FilesBbsPath(directory)).ok()) return result;
  std::string line;
  if (!file_name.empty()) {
    ForEachLine(reader, line, [&](std::string_view text) {
      if (text.find(file_name) == std::string_view::npos) return true;
      result = DescriptionOf(text);
      return false;
    });
  }
  reader.Close();
  return result;
}

std::vector<std::string> FindFilesBbsDescriptions(std::string_view directory,
                                                  const std::vector<std::string>& file_names,
                                                  std::span<std::uint8_t> text_buffer) {
  std::vector<std::string> results(file_names.size(), Blanks());

  // Each distinct name is looked for once; its description goes to every request of it. An
  // empty name matches nothing.
  std::map<std::string_view, std::vector<std::size_t>> requests;
  for (std::size_t i = 0; i < file_names.size(); ++i) {
    if (!file_names[i].empty()) requests[file_names[i]].push_back(i);
  }
  if (requests.empty()) return results;
  std::vector<std::string_view> names;
  for (const auto& entry : requests) names.push_back(entry.first);

  const std::string path = FilesBbsPath(directory);
  std::string line;
  for (const std::vector<std::string_view>& group : GroupNames(names)) {
    platform::TextReader reader(text_buffer);
    if (!reader.Open(path).ok()) return results;
    const NameMatcher matcher(group);
    std::vector<bool> found(group.size(), false);
    std::size_t missing = group.size();
    ForEachLine(reader, line, [&](std::string_view text) {
      matcher.Scan(text, [&](std::size_t i) {
        if (!found[i]) {
          found[i] = true;
          --missing;
          const std::string description = DescriptionOf(text);
          for (std::size_t request : requests.find(group[i])->second) {
            results[request] = description;
          }
        }
        return missing > 0;
      });
      return missing > 0;
    });
    reader.Close();
  }
  return results;
}

void BuildSendList(Door& door) {
  RunState& r = door.run();
  const common::ConfigBlock& config = door.config();

  // The request list has a buffer of its own: TextBuffer serves the FILES.BBS lookups.
  platform::TextReader requests;
  if (!requests.Open(r.RequestListFile).ok()) door.EndRun("Error on FD$$$$$$.TMP");
  platform::DosFile send_list;
  const std::string send_list_error = "Error on " + r.SendListFile.str();
  if (!send_list.Create(r.SendListFile).ok()) {
    requests.Close();
    door.EndRun(send_list_error);
  }
  auto fail = [&](const std::string& message) {
    requests.Close();
    send_list.Close();
    door.EndRun(message);
  };

  r.SendFileCount = 0;
  r.SendByteCount = 0;

  // All requested paths first, so that each directory's FILES.BBS is read once for all the
  // files requested from it.
  std::vector<std::string> paths;
  std::string line;
  if (!ForEachLine(requests, line, [&](std::string_view text) {
        paths.push_back(common::UpperCase(text));
        return true;
      })) {
    fail("Error on FD$$$$$$.TMP");
  }

  std::map<std::string, std::vector<std::size_t>> by_directory;
  std::vector<std::string> file_names(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string directory;
    SplitRequestPath(paths[i], directory, file_names[i]);
    by_directory[directory].push_back(i);
  }
  std::vector<std::string> descriptions(paths.size());
  for (const auto& [directory, indices] : by_directory) {
    std::vector<std::string> names;
    names.reserve(indices.size());
    for (std::size_t i : indices) names.push_back(file_names[i]);
    std::vector<std::string> found =
        FindFilesBbsDescriptions(directory, names, std::span<std::uint8_t>(r.TextBuffer));
    for (std::size_t k = 0; k < indices.size(); ++k) descriptions[indices[k]] = std::move(found[k]);
  }

  SendListRecord record;
  record.verify_files = config.VerifyFiles();
  auto append = [&] {
    const auto bytes = record.Bytes();
    std::uint32_t written = 0;
    if (!send_list.Write(bytes.data(), kSendListRecordSize, written).ok() ||
        written < kSendListRecordSize) {
      fail(send_list_error);
    }
  };
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (config.UserInfoMode() == 'F') {
      ++r.SendFileCount;  // 8 bits: 256 files count as 0
      r.SendByteCount += common::SizeOfFile(paths[i]);
    }
    record.path = paths[i];
    record.description = WithoutCounter(descriptions[i]);
    append();
  }

  const std::string include_file = config.IncludeFile();
  if (!include_file.empty()) {
    record.path = include_file;
    record.description = kIncludeFileDescription;
    append();
  }
  requests.Close();
  send_list.Close();
}

}  // namespace door
