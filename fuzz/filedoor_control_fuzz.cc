// FileDoor's control file (FILEDOOR.CFG): whatever the file holds, the run state afterwards is
// what the keyword rules give when applied line by line, the lists stay within their 100
// entries and every stored value within its width.
#include <string>
#include <vector>

#include "common/text.h"
#include "door/bbs/read_file_door_control.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/test_support.h"

namespace fuzzing {
namespace {

constexpr std::string_view kControlFile = "C:\\QUICKBBS\\FILEDOOR.CFG";

// The fields ReadFileDoorControl sets, in one line.
struct Options {
  bool private_uploads = false;
  std::string upload_log;
  std::string files_count_mark;
  bool touch_uploads = false;
  std::vector<std::string> unwanted;
  std::vector<std::string> extensions;
  std::uint16_t credit = 0;  // the cleared run state's value

  std::string Summary() const {
    std::string s = "private=" + std::to_string(private_uploads) + " log=" + Show(upload_log) +
                    " mark=" + files_count_mark + " touch=" + std::to_string(touch_uploads) +
                    " unwanted=";
    for (const std::string& u : unwanted) s += Show(u) + ",";
    s += " ext=";
    for (const std::string& e : extensions) s += Show(e) + ",";
    return s + " credit=" + std::to_string(credit);
  }
};

Options FromRunState(const door::RunState& r) {
  Options o;
  o.private_uploads = r.PrivateUploads;
  o.upload_log = r.UploadLogFile.str();
  o.files_count_mark = r.FilesCountMark.str();
  o.touch_uploads = r.TouchUploads;
  for (std::size_t i = 0; i < r.UnwantedFileCount; ++i)
    o.unwanted.push_back(r.UnwantedFiles[i].str());
  for (std::size_t i = 0; i < r.ArchiveExtensionCount; ++i) {
    o.extensions.push_back(r.ArchiveExtensions[i].str());
  }
  o.credit = r.NoArchiveCredit;
  return o;
}

// The words of a line: runs of characters other than blank and tab.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The keyword rules applied to the lines of `bytes`.
Options Expected(const std::string& bytes) {
  Options o;
  for (const std::string& line : DosTextLines(bytes)) {
    const std::vector<std::string> words = Words(line);
    const std::string keyword = words.size() > 0 ? Upper(words[0].substr(0, 80)) : "";
    const std::string value = words.size() > 1 ? Upper(words[1].substr(0, 80)) : "";
    if (keyword == "PRIVATEUPLOADS") {
      o.private_uploads = true;
    } else if (keyword == "UPLOADLOG") {
      o.upload_log = value.substr(0, 79);
    } else if (keyword == "FILESCOUNT") {
      o.files_count_mark = "[0]";
    } else if (keyword == "TOUCHUPLOADS") {
      o.touch_uploads = true;
    } else if (keyword == "UNWANTED") {
      if (!value.empty() && o.unwanted.size() < 100) o.unwanted.push_back(value.substr(0, 12));
    } else if (keyword == "NOARCHIVECREDIT") {
      if (auto number = ReferenceNumber(value)) o.credit = static_cast<std::uint16_t>(*number);
    } else if (keyword == "ARCHIVEEXTENSION") {
      if (!value.empty() && o.extensions.size() < 100) o.extensions.push_back(value.substr(0, 3));
    }
  }
  if (o.extensions.empty()) o.credit = 100;
  return o;
}

// Input: the control file.
void ReadControlFile(FuzzInput& input) {
  static const bool made = (testing_support::MakeHostDir(World().Host("QUICKBBS")), true);
  (void)made;
  const std::string bytes = input.Rest();
  PutFile(kControlFile, bytes);

  auto door = FreshDoor();
  const std::optional<int> ended = ExitOf([&] { door::ReadFileDoorControl(*door); });
  FUZZ_CHECK(!ended, "the control file ended the run");
  const Options got = FromRunState(door->run());
  const Options expected = Expected(bytes);
  FUZZ_CHECK(got.Summary() == expected.Summary(),
             "read:     " + got.Summary() + "\n*** expected: " + expected.Summary());
}

}  // namespace

std::vector<std::string> Seeds() {
  // The control files of the tests, and one with a list entry too many.
  std::string full;
  for (int i = 1; i <= 101; ++i) full += "UNWANTED F" + std::to_string(i) + ".ZIP\r\n";
  return {
      full,
      "",
      "  \tprivateuploads\r\n",
      "UPLOADLOG c:\\logs\\up.log\r\n",
      "UploadLog C:\\A.LOG\r\nUPLOADLOG C:\\B.LOG  trailing words\r\n",
      "FILESCOUNT\nTOUCHUPLOADS yes please\n",
      "UNWANTED *.exe\r\nUNWANTED\r\nUNWANTED VERYLONGNAME.ZIP\r\n",
      "ARCHIVEEXTENSION zipx\r\nARCHIVEEXTENSION .A\r\n",
      "NOARCHIVECREDIT 25\r\nNOARCHIVECREDIT $32\r\nARCHIVEEXTENSION ARJ\r\n",
      "NOARCHIVECREDIT 25\r\nNOARCHIVECREDIT half\r\nARCHIVEEXTENSION ARJ\r\n",
      "PRIVATEUPLOADSX\r\n; PRIVATEUPLOADS\r\nPRIVATE UPLOADS\r\n",
      std::string(250, ' ') + "FILESCOUNT\r\n",
      "TOUCHUPLOADS\r\n\x1a"
      "FILESCOUNT\r\n",
  };
}

}  // namespace fuzzing

FUZZ_TARGET(fuzzing::ReadControlFile)
