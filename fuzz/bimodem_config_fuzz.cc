// Bimodem's configuration (BIMODEM.CFG): whatever bytes the sysop's file holds, the door takes
// the upload directory from its field, changes exactly the three path fields and the two option
// bytes of its private copy (within the file's own length), never touches the sysop's file and
// is back in its start directory afterwards. Only a missing upload directory ends the run.
#include <string>
#include <vector>

#include "door/transfer/bimodem/prepare_bimodem_config.h"
#include "fuzz/fuzz_support.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "tests/support/test_support.h"

namespace fuzzing {
namespace {

constexpr std::string_view kSysopFile = "C:\\PROTOCOL\\BIMODEM.CFG";

std::string Pad80(std::string_view text) {
  std::string field(text.substr(0, 80));
  field.resize(80, ' ');
  return field;
}

// The upload directory of the field at 121: trimmed of characters 0 to 32, upper case, at most
// 79 characters, with a backslash added unless empty or ending in a backslash or a colon.
std::string ExpectedUploadDir(const std::string& bytes) {
  std::string field = bytes.size() > door::kBimodemUploadDir
                          ? bytes.substr(door::kBimodemUploadDir, door::kBimodemConfigPathWidth)
                          : "";
  field.resize(door::kBimodemConfigPathWidth, '\0');  // beyond the end of a short file: zeros
  while (!field.empty() && static_cast<unsigned char>(field.back()) <= 32) field.pop_back();
  std::size_t start = 0;
  while (start < field.size() && static_cast<unsigned char>(field[start]) <= 32) ++start;
  std::string dir = field.substr(start, 79);
  for (char& c : dir) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
  return dir;
}

// Input: the sysop's BIMODEM.CFG.
void PrepareConfig(FuzzInput& input) {
  static const bool made = [] {
    testing_support::MakeHostDir(World().Host("PROTOCOL"));
    testing_support::MakeHostDir(World().Host("UPLOAD"));
    return true;
  }();
  (void)made;
  const std::string bytes = input.Rest();
  PutFile(kSysopFile, bytes);

  auto door = PreparedDoor();
  const door::RunState& r = door->run();
  const door::BimodemWorkFiles& files = testing_support::BimodemFiles(*door);
  const std::string temp_dir(r.TempDir.view());
  const std::string copy_file(files.BimodemCfgCopyFile.view());
  const std::optional<int> ended = ExitOf([&] { door::PrepareBimodemConfig(*door, files); });

  FUZZ_CHECK(GetFile(kSysopFile) == bytes, "the sysop's configuration changed");
  std::string current;
  FUZZ_CHECK(platform::CurrentDir(current).ok() && current == "C:\\BBS",
             "current directory afterwards: " + current);
  const std::string upload_dir = ExpectedUploadDir(bytes);
  if (ended) {
    FUZZ_CHECK(ended == door::kExitFatal && EndedWith("Upload path in BIMODEM.CFG not found"),
               Show(*World().console_output));
    FUZZ_CHECK(upload_dir != "" && upload_dir != "C:\\" && upload_dir != "C:\\UPLOAD\\",
               "an existing upload directory " + Show(upload_dir) + " was not found");
    FUZZ_CHECK(!platform::DirExists(temp_dir), "");
    return;
  }
  FUZZ_CHECK(r.UploadDir == upload_dir,
             "upload directory " + Show(r.UploadDir.view()) + ", expected " + Show(upload_dir));

  const std::optional<std::string> copy = GetFile(copy_file);
  FUZZ_CHECK(copy && copy->size() == bytes.size(),
             "the copy has " + std::to_string(copy ? copy->size() : 0) + " bytes, the file " +
                 std::to_string(bytes.size()));
  std::string expected = bytes;
  auto put = [&](std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size() && offset + i < expected.size(); ++i) {
      expected[offset + i] = text[i];
    }
  };
  put(door::kBimodemUploadDir, Pad80(r.TempDir.view()));
  put(door::kBimodemLogFile, Pad80(files.BimodemLogFile.view()));
  put(door::kBimodemSendList, Pad80(files.SendListFile.view()));
  put(door::kBimodemOptionA, "YY");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    FUZZ_CHECK((*copy)[i] == expected[i], "byte " + std::to_string(i) + " of the copy");
  }
  FinishRun(*door);
}

// A configuration as the tests make it: a pattern with the upload directory at 121.
std::string Config(std::size_t size, std::string_view upload_dir, char fill) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + i % 23);
  std::string field(upload_dir);
  field.resize(80, fill);
  for (std::size_t i = 0; i < 80 && door::kBimodemUploadDir + i < size; ++i) {
    bytes[door::kBimodemUploadDir + i] = field[i];
  }
  return bytes;
}

}  // namespace

std::vector<std::string> Seeds() {
  return {
      Config(door::kBimodemConfigSize, "C:\\UPLOAD", ' '),
      Config(door::kBimodemConfigSize, "c:\\upload", '\0'),
      Config(door::kBimodemConfigSize, "C:\\", ' '),
      Config(door::kBimodemConfigSize, "", '\0'),
      Config(door::kBimodemConfigSize + 100, "C:\\UPLOAD\\", ' '),
      Config(556, "C:\\UPLOAD", ' '),
      Config(150, "C:\\UPLOAD", ' '),
      Config(door::kBimodemConfigSize, "C:\\NOWHERE", ' '),
  };
}

}  // namespace fuzzing

FUZZ_TARGET(fuzzing::PrepareConfig)
