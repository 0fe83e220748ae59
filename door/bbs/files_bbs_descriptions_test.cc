#include "door/bbs/files_bbs_descriptions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "door/bbs/name_search.h"
#include "door/run_state.h"
#include "tests/support/door_fixture.h"
#include "tests/support/files_bbs_oracle.h"

namespace door {
namespace {

using testing_support::DoorFixture;
using testing_support::FindFilesBbsDescription;
using testing_support::MakeHostDir;
using testing_support::WriteHostFile;

class FilesBbsDescriptions : public ::testing::Test, public DoorFixture {
 protected:
  FilesBbsDescriptions() { MakeHostDir(Host("FILES")); }

  // Bodies of tests that run once for every way of marking a block.
  void OneReadGivesWhatAScanPerNameGives();
  void ManyLongNamesStillGiveTheFirstMatch();
};

TEST_F(FilesBbsDescriptions, SplitsRequestsIntoDirectoryAndName) {
  struct Row {
    std::string path;
    std::string directory;
    std::string name;
  };
  const std::string d70 = "C:\\" + std::string(67, 'D');
  const Row rows[] = {
      {"C:\\FILES\\A.ZIP", "C:\\FILES", "A.ZIP"},
      {"C:\\A.ZIP", "C:\\", "A.ZIP"},
      {"C:A.ZIP", "C:", "A.ZIP"},
      {"\\A.ZIP", "\\", "A.ZIP"},
      {"A.ZIP", "", "A.ZIP"},
      {"C:\\FILES\\", "C:\\FILES", ""},
      {"C:\\FILES\\NEW\\A.ZIP", "C:\\FILES\\NEW", "A.ZIP"},
      {"C:\\FILES:B\\A.ZIP", "C:\\FILES:B", "A.ZIP"},
      {"C:\\FILES\\" + std::string(70, 'N'), "C:\\FILES", std::string(64, 'N')},
      {d70 + "\\A.ZIP", d70.substr(0, 67), "A.ZIP"},
  };
  for (const Row& row : rows) {
    std::string directory;
    std::string name;
    SplitRequestPath(row.path, directory, name);
    EXPECT_EQ(directory, row.directory) << row.path;
    EXPECT_EQ(name, row.name) << row.path;
  }
}

// The ways of marking a block that this machine has (byte by byte, and in vectors where it can),
// each used by every search while the object lives.
class EachMarker {
 public:
  EachMarker() {
    markers_.push_back(NameSearch::Marker::kPortable);
    if (NameSearch::BestMarker() != NameSearch::Marker::kPortable) {
      markers_.push_back(NameSearch::Marker::kAvx2);
    }
    if (NameSearch::BestMarker() == NameSearch::Marker::kAvx512) {
      markers_.push_back(NameSearch::Marker::kAvx512);
    }
  }
  ~EachMarker() { NameSearch::UseMarker(std::nullopt); }
  template <typename Test>
  void Run(Test test) {
    for (NameSearch::Marker marker : markers_) {
      SCOPED_TRACE("marker " + std::to_string(static_cast<int>(marker)));
      NameSearch::UseMarker(marker);
      test();
    }
  }

 private:
  std::vector<NameSearch::Marker> markers_;
};

// The send list reads each FILES.BBS once for all requested names, in blocks of many lines;
// every name must get what a scan of its own, line by line from the start of the file, gives it,
// wherever the blocks happen to end, however the blocks are marked.
TEST_F(FilesBbsDescriptions, OneReadGivesWhatAScanPerNameGives) {
  EachMarker().Run([&] { OneReadGivesWhatAScanPerNameGives(); });
}

void FilesBbsDescriptions::OneReadGivesWhatAScanPerNameGives() {
  std::mt19937 random(4711);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Few letters, so that names overlap and occur inside each other and inside descriptions.
  const std::string letters = "AB.Z[] a\r";
  auto text = [&](int length) {
    std::string s;
    for (int i = 0; i < length; ++i) {
      s += letters[static_cast<std::size_t>(pick(static_cast<int>(letters.size())))];
    }
    return s;
  };
  std::array<std::uint8_t, kTextBufferSize> buffer{};
  for (int round = 0; round < 60; ++round) {
    std::string files_bbs;
    const int lines = pick(30);
    for (int i = 0; i < lines; ++i) {
      const int kind = pick(12);
      // Some lines reach beyond 255 characters, some beyond the smallest block.
      files_bbs += text(kind == 0 ? 240 + pick(40) : kind == 1 ? 500 + pick(600) : pick(100));
      files_bbs += kind == 2 ? "\n" : kind == 3 ? "\r\r\n" : "\r\n";
    }
    if (pick(4) == 0)
      files_bbs.insert(static_cast<std::size_t>(pick(static_cast<int>(files_bbs.size()) + 1)),
                       "\x1a");
    if (pick(4) == 0) files_bbs += text(pick(20));  // a last line without its line end
    WriteHostFile(Host("FILES/FILES.BBS"), files_bbs);
    std::vector<std::string> names;
    for (int i = pick(20); i > 0; --i) names.push_back(text(1 + pick(12)));
    if (!names.empty()) names.push_back(names.front());  // asked twice
    names.push_back("");                                 // no name: nothing is looked for
    for (std::size_t block : {std::size_t{512}, std::size_t{700}, std::size_t{64 * 1024},
                              platform::TextBlockReader::kDefaultBlockSize}) {
      const std::vector<std::string> once = FindFilesBbsDescriptions("C:\\FILES", names, block);
      ASSERT_EQ(once.size(), names.size());
      for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(once[i],
                  FindFilesBbsDescription("C:\\FILES", names[i], std::span<std::uint8_t>(buffer)))
            << "round " << round << " block " << block << " name '" << names[i] << "'\nFILES.BBS:\n"
            << files_bbs;
      }
    }
  }
}

// Names where the marking's words, stretches and blocks meet, and at the ends of the text, for
// every way of marking: each is found exactly where a scan of its own finds it.
TEST_F(FilesBbsDescriptions, NamesAtTheEdgesOfWordsBlocksAndTheText) {
  struct Row {
    const char* what;
    std::string files_bbs;
    std::vector<std::string> names;
  };
  auto at = [](std::size_t pos, const std::string& name, const std::string& after) {
    return std::string(pos, 'x') + name + after;
  };
  const Row rows[] = {
      // (A name found gives the line's text from character 14 on: the lines are that long.)
      {"one-character name as the file's last byte", "LINE\r\n" + at(14, "Q", ""), {"Q", "LINE"}},
      {"name as the file's last bytes", "LINE\r\n" + at(14, "AB.ZIP", ""), {"AB.ZIP"}},
      {"one-character name just before character 26",
       "LINE\r\n" + at(14, "Q", "\x1a") + "Z\r\n",
       {"Q", "Z"}},
      {"name cut by character 26", "LINE\r\n" + at(14, "AB.Z", "\x1a") + "IP\r\n", {"AB.ZIP"}},
      {"name in the last byte of a word", at(63, "Q", "\r\n"), {"Q"}},
      {"name across two words", at(62, "AB.ZIP", "\r\n"), {"AB.ZIP"}},
      {"name across two stretches", at(4093, "AB.ZIP", "\r\n"), {"AB.ZIP"}},
      {"name across a block of the smallest size", at(507, "AB.ZIP", "\r\n"), {"AB.ZIP"}},
      {"names in every byte of two words",
       at(0, "", "") +
           [] {
             std::string line;
             for (int i = 0; i < 128; ++i) line += static_cast<char>('A' + i % 3);
             return line + "\r\n";
           }(),
       {"AB", "BC", "CA", "ABCABCABC"}},
  };
  std::array<std::uint8_t, kTextBufferSize> buffer{};
  EachMarker().Run([&] {
    for (const Row& row : rows) {
      WriteHostFile(Host("FILES/FILES.BBS"), row.files_bbs);
      for (std::size_t block : {std::size_t{512}, platform::TextBlockReader::kDefaultBlockSize}) {
        const std::vector<std::string> once =
            FindFilesBbsDescriptions("C:\\FILES", row.names, block);
        for (std::size_t i = 0; i < row.names.size(); ++i) {
          EXPECT_EQ(once[i], FindFilesBbsDescription("C:\\FILES", row.names[i],
                                                     std::span<std::uint8_t>(buffer)))
              << row.what << ", name " << row.names[i] << ", block " << block;
        }
      }
    }
  });
}

// Hundreds of long names made of many different bytes (more than the byte filter tells apart)
// still get their first lines.
TEST_F(FilesBbsDescriptions, ManyLongNamesStillGiveTheFirstMatch) {
  EachMarker().Run([&] { ManyLongNamesStillGiveTheFirstMatch(); });
}

void FilesBbsDescriptions::ManyLongNamesStillGiveTheFirstMatch() {
  std::mt19937 random(99);
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    std::string name;
    for (int k = 0; k < 64; ++k) name += static_cast<char>(33 + random() % 200);
    names.push_back(name);
  }
  std::string files_bbs;
  for (int i = 0; i < 150; ++i) {
    // Mostly a line per name, some names twice, later lines giving a different description.
    const std::string& name = names[random() % names.size()];
    files_bbs += "LINE " + std::to_string(i) + "      " + name + " #" + std::to_string(i) + "\r\n";
  }
  WriteHostFile(Host("FILES/FILES.BBS"), files_bbs);
  std::array<std::uint8_t, kTextBufferSize> buffer{};
  const std::vector<std::string> once = FindFilesBbsDescriptions("C:\\FILES", names);
  int found = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string single =
        FindFilesBbsDescription("C:\\FILES", names[i], std::span<std::uint8_t>(buffer));
    ASSERT_EQ(once[i], single) << "name " << i;
    if (single != std::string(80, ' ')) ++found;
  }
  EXPECT_GT(found, 80);
}

}  // namespace
}  // namespace door
