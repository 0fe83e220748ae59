// The request list, FILES.BBS and the include file, as BuildSendList turns them into
// BIMODEM.PTH. The lookup for many names at once (one pass with a multi-name matcher) gives for
// every name what the lookup of that one name gives, and both give the first FILES.BBS line
// that contains the name; the send list holds one record per request line, in order, built
// from that line alone, and the include file's record last.
#include <map>
#include <string>
#include <vector>

#include "common/file_utils.h"
#include "door/bbs/files_bbs_descriptions.h"
#include "door/transfer/bimodem/build_send_list.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/files_bbs_oracle.h"
#include "tests/support/test_support.h"

namespace fuzzing {
namespace {

constexpr std::string_view kRequestList = "C:\\BBS\\FD.TMP";
// Bits of the input's first byte. They are tested one by one, so they combine freely, and the bits
// above 0x04 change nothing.
constexpr std::uint8_t kWithIncludeFile = 0x01;
constexpr std::uint8_t kVerifyOff = 0x02;
constexpr std::uint8_t kNoFileCounts = 0x04;

// The result is exactly 80 characters: longer text is cut, shorter text gets blanks, so padding a
// padded field again leaves it as it is.
std::string Pad80(std::string_view text) {
  std::string field(text.substr(0, 80));
  field.resize(80, ' ');
  return field;
}

// Characters 14 to 93 of the first line of `files_bbs` that contains `name`, filled up to 80.
std::string ExpectedDescription(const std::vector<std::string>& files_bbs, std::string_view name) {
  // An empty name would be found at position 0 of every line and take the first line's
  // description; it has to give a blank field instead.
  if (name.empty()) return Pad80("");
  for (const std::string& line : files_bbs) {
    // The name counts anywhere in the line, not just in the name column: ATA is found in "DATA.ZIP
    // Data files" and gives "Data files". The length test keeps substr from throwing on a line
    // shorter than 13 characters.
    if (line.find(name) != std::string::npos) return Pad80(line.size() > 13 ? line.substr(13) : "");
  }
  return Pad80("");
}

// A description that begins with a bracketed counter loses it and the blanks around the rest.
std::string WithoutCounter(const std::string& description) {
  // The first ']' closes the counter, so "[1] a ] b" becomes "a ] b", while "[12 Nice game", with
  // no ']', stays whole.
  const std::size_t close = description.find(']');
  if (description.empty() || description[0] != '[' || close == std::string::npos) {
    return description;
  }
  // The description comes in filled up to 80, so the blanks at the end go first and Pad80 puts the
  // field back to its width. The casts to unsigned char keep bytes above 127 from comparing as
  // negative and being trimmed as blanks.
  std::string rest = description.substr(close + 1);
  while (!rest.empty() && static_cast<unsigned char>(rest.back()) <= 32) rest.pop_back();
  std::size_t start = 0;
  while (start < rest.size() && static_cast<unsigned char>(rest[start]) <= 32) ++start;
  return Pad80(rest.substr(start));
}

// Gives one part more than there are separators, empty parts included; an empty text gives one
// empty part, so the result is never empty.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Reads FILES.BBS through the door's own lookups, so the file must already be in place with the
// same text as files_bbs. The one-name result is held against the restated rule and the many-name
// result against the one-name result, which ties all three together.
void CheckLookups(const std::string& files_bbs, const std::vector<std::string>& names) {
  std::array<std::uint8_t, door::kTextBufferSize> buffer{};
  const std::vector<std::string> lines = DosTextLines(files_bbs);
  const std::vector<std::string> many =
      door::FindFilesBbsDescriptions("C:\\FILES", names,
                                     platform::TextBlockReader::kMinBlockSize);  // many blocks
  // Must come before the loop, which indexes many by the positions of names.
  FUZZ_CHECK(many.size() == names.size(), "");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string one = testing_support::FindFilesBbsDescription(
        "C:\\FILES", names[i], std::span<std::uint8_t>(buffer));
    const std::string expected = ExpectedDescription(lines, names[i]);
    FUZZ_CHECK(one == expected, "name " + Show(names[i]) + ": one-name lookup " + Show(one) +
                                    ", first line with it gives " + Show(expected));
    FUZZ_CHECK(many[i] == one, "name " + Show(names[i]) + ": many-name lookup " + Show(many[i]) +
                                   ", one-name lookup " + Show(one));
  }
}

// The directory and file-name parts of a requested path.
void CheckSplit(const std::string& path, std::string& directory, std::string& file_name) {
  // The two output strings keep what the door's split produced; CheckSendList goes on to look up
  // the description with them.
  door::SplitRequestPath(path, directory, file_name);
  const std::size_t cut = path.find_last_of("\\:");
  std::string dir;
  std::string name = path;
  if (cut != std::string::npos) {
    // A root keeps its separator: C:A.ZIP gives "C:", \A.ZIP gives "\" and C:\A.ZIP gives "C:\",
    // but C:\FILES\A.ZIP gives "C:\FILES". Testing cut == 0 first keeps path[cut - 1] inside the
    // string.
    const bool root = path[cut] == ':' || cut == 0 || path[cut - 1] == ':';
    dir = path.substr(0, root ? cut + 1 : cut);
    name = path.substr(cut + 1);
  }
  // Parts that are too long are expected to be cut, the directory to 67 characters and the name to
  // 64, not refused.
  FUZZ_CHECK(directory == dir.substr(0, 67) && file_name == name.substr(0, 64),
             Show(path) + " split into " + Show(directory) + " and " + Show(file_name));
}

void CheckSendList(door::Door& door, std::uint8_t flags, const std::string& requests) {
  const std::vector<std::string> lines = DosTextLines(requests);
  const std::optional<std::string> pth =
      GetFile(testing_support::BimodemFiles(door).SendListFile.view());
  FUZZ_CHECK(pth, "no send list");
  const bool with_include = flags & kWithIncludeFile;
  const std::size_t records = lines.size() + (with_include ? 1 : 0);
  // The exact size rules out missing records and trailing bytes, and keeps the substr calls below
  // within the list.
  FUZZ_CHECK(pth->size() == records * door::kSendListRecordSize,
             std::to_string(pth->size()) + " bytes for " + std::to_string(records) + " records");

  std::array<std::uint8_t, door::kTextBufferSize> buffer{};
  std::uint32_t bytes = 0;
  for (std::size_t i = 0; i < records; ++i) {
    const std::string record =
        pth->substr(i * door::kSendListRecordSize, door::kSendListRecordSize);
    std::string path;
    std::string description;
    if (i < lines.size()) {
      path = lines[i];
      // Only a to z are raised; other bytes stay as they are. This comes before the split and the
      // lookup, so c:\files\c.lzh is looked up as C.LZH.
      for (char& c : path) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      std::string directory;
      std::string file_name;
      CheckSplit(path, directory, file_name);
      description = WithoutCounter(testing_support::FindFilesBbsDescription(
          directory, file_name, std::span<std::uint8_t>(buffer)));
      // Only request lines add to the sum; the include file's record does not.
      bytes += common::SizeOfFile(path);
    } else {
      path = World().config.IncludeFile();
      description = Pad80(door::kIncludeFileDescription);
    }
    // The '?' holds the place of the verify letter. A whole record is these 8 characters and three
    // fields of 80, 248 in all, the middle field blank.
    std::string options = "UNY?NYYY";
    options[3] = (flags & kVerifyOff) ? 'N' : 'Y';
    const std::string expected = options + Pad80(path) + Pad80("") + Pad80(description);
    FUZZ_CHECK(record == expected, "record " + std::to_string(i + 1) + ": " + Show(record) +
                                       "\n*** expected " + Show(expected));
  }
  const bool counted = !(flags & kNoFileCounts);
  // The file count wraps at 256, so 300 request lines give 44. The include file is left out here
  // too: with 3 requests and an include file there are 4 records but a count of 3.
  FUZZ_CHECK(door.run().SendFileCount == (counted ? lines.size() % 256 : 0), "");
  FUZZ_CHECK(door.run().SendByteCount == (counted ? bytes : 0), "");
}

// Input: a flags byte, FILES.BBS of C:\FILES (sized), names to look up there (sized, one a
// line), the request list (the rest).
void MakeSendList(FuzzInput& input) {
  // Runs once per process, on the first input. The two sizes differ, so counting one file in place
  // of the other shows in the byte sum.
  static const bool made = [] {
    testing_support::MakeHostDir(World().Host("FILES"));
    testing_support::WriteHostFile(World().Host("FILES/A.ZIP"), std::string(100, 'a'));
    testing_support::WriteHostFile(World().Host("FILES/B.ARJ"), std::string(250, 'b'));
    return true;
  }();
  (void)made;
  const std::uint8_t flags = input.Byte();
  const std::string files_bbs = input.Sized();
  std::vector<std::string> names = Split(input.Sized(), '\n');
  // Cuts each name to the longest the lookups are given here; a cut name is still checked, as the
  // shorter name.
  for (std::string& name : names) name = name.substr(0, door::kMaxLookupFileName);
  const std::string requests = input.Rest();
  PutFile("C:\\FILES\\FILES.BBS", files_bbs);
  PutFile(kRequestList, requests);

  CheckLookups(files_bbs, names);

  // Each setting is written whether its flag is set or not, so no input depends on the one before
  // it.
  World().config.SetIncludeFile((flags & kWithIncludeFile) ? "C:\\Sysop\\News.txt" : "");
  World().config.SetVerifyFiles((flags & kVerifyOff) ? 'N' : 'Y');
  World().config.SetUserInfoMode((flags & kNoFileCounts) ? 'C' : 'F');
  auto door = PreparedDoor();
  door->run().RequestListFile = kRequestList;
  const std::optional<int> ended =
      ExitOf([&] { door::BuildSendList(*door, testing_support::BimodemFiles(*door)); });
  FUZZ_CHECK(!ended, "the send list ended the run: " + Show(*World().console_output));
  // Compares the list and the door's counters while the door is still as BuildSendList left it,
  // before FinishRun.
  CheckSendList(*door, flags, requests);
  FinishRun(*door);
}

}  // namespace

std::vector<std::string> Seeds() {
  // FILES.BBS and request lists of the tests.
  const std::string files_bbs =
      "A.ZIP        [12] Nice game\r\n"
      "B.ARJ        Archive of B\r\n"
      "C.LZH        [3]   Tools  \r\n";
  // Followed by A.ZIP this makes a line of 255 characters, and with one more X in front a line of
  // 256. A.ZIP is first found in the 255 one, so its description is 80 X's and not "second".
  const std::string x250(250, 'X');
  // In the fourth seed the literal is split after \x1a because the A of A.ZIP is a hex digit and
  // would otherwise be read as part of the escape.
  return {
      SeedWriter()
          .Byte(kWithIncludeFile)
          .Sized(files_bbs)
          .Sized("A.ZIP\nB.ARJ\nC.LZH\nD.ZIP\n\nA.ZIP")
          .Rest("C:\\FILES\\A.ZIP\r\nC:\\FILES\\B.ARJ\r\nc:\\files\\c.lzh\r\n")
          .bytes(),
      SeedWriter()
          .Byte(kVerifyOff)
          .Sized(
              "DATA.ZIP     Data files\r\nA.ZIP        The A\r\nB.ZIP        Better than A.ZIP\r\n")
          .Sized("A.ZIP\nB.ZIP\nATA\nZIP")
          .Rest("C:\\FILES\\A.ZIP\r\nC:\\FILES\\B.ZIP\r\n")
          .bytes(),
      SeedWriter()
          .Byte(kNoFileCounts)
          .Sized("a.zip        lower\r\nA.ZIP       X\r\nA.ZIP        [12 Nice game\r\n"
                 "A.ZIP        [1] a ] b\r\n")
          .Sized("A.ZIP\na.zip")
          .Rest("C:\\FILES\\A.ZIP\nC:A.ZIP\n\\A.ZIP\nA.ZIP\nC:\\A.ZIP\r\n")
          .bytes(),
      SeedWriter()
          .Byte(0)
          .Sized(x250 + "A.ZIP\r\nX" + x250 +
                 "A.ZIP\r\nA.ZIP        second\r\n"
                 "B.ZIP        b\r\n\x1a"
                 "A.ZIP        never\r\n")
          .Sized("A.ZIP\nB.ZIP\nXXXXA.ZIP")
          .Rest("C:\\FILES\\A.ZIP\r\n" + std::string(90, 'p') + "\r\n")
          .bytes(),
      SeedWriter().Byte(kWithIncludeFile).Sized("").Sized("").Rest("").bytes(),
  };
}

}  // namespace fuzzing

FUZZ_TARGET(fuzzing::MakeSendList)
