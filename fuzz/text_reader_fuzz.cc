// DOS text files, which every text reader of the door goes through (FileDoor's control file,
// DORINFO1.DEF, the request list, FILES.BBS, Bimodem's log): the lines TextReader gives are the
// lines of the file, whatever buffer it reads through.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/files/text_file.h"

namespace fuzzing {
namespace {

constexpr std::string_view kFile = "C:\\BBS\\TEXT.TXT";

// Input: one byte choosing the buffer size (0: the usual 4096 bytes), then the file.
void ReadTextFile(FuzzInput& input) {
  const std::uint8_t choice = input.Byte();
  const std::size_t buffer_size = choice == 0 ? 4096 : choice % 64 + 1;
  const std::string bytes = input.Rest();
  World();
  PutFile(kFile, bytes);

  platform::TextReader reader(buffer_size);
  FUZZ_CHECK(reader.Open(kFile).ok(), "");
  std::vector<std::string> lines;
  std::string line;
  for (;;) {
    platform::Status status;
    if (reader.AtEnd(&status)) {
      FUZZ_CHECK(status.ok(), "");
      break;
    }
    FUZZ_CHECK(reader.ReadLine(line).ok(), "");
    FUZZ_CHECK(line.size() <= platform::TextReader::kMaxLine, Show(line));
    lines.push_back(line);
    FUZZ_CHECK(lines.size() <= bytes.size(), "more lines than bytes");
  }
  reader.Close();

  const std::vector<std::string> expected = DosTextLines(bytes);
  FUZZ_CHECK(lines.size() == expected.size(), std::to_string(lines.size()) + " lines read, " +
                                                  std::to_string(expected.size()) + " in the file");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    FUZZ_CHECK(lines[i] == expected[i], "line " + std::to_string(i + 1) + ": read " +
                                            Show(lines[i]) + ", file has " + Show(expected[i]));
  }
}

}  // namespace

std::vector<std::string> Seeds() {
  return {
      SeedWriter().Byte(0).Rest("LINE 1\r\nLINE 2\nlast without end").bytes(),
      SeedWriter()
          .Byte(3)
          .Rest("CR\ralone\r\n\r\n\x1a"
                "after the end\r\n")
          .bytes(),
      SeedWriter().Byte(7).Rest(std::string(300, 'x') + "\r\nshort\r").bytes(),
      SeedWriter()
          .Byte(0)
          .Rest(std::string(254, 'y') + "\r\r\n" + std::string(255, 'z') + "\r\n")
          .bytes(),
  };
}

}  // namespace fuzzing

FUZZ_TARGET(fuzzing::ReadTextFile)
