/*
 * Checks TextReader against lines written out by hand, so that it can serve as a reference
 * elsewhere. ReadAll gives each case a fresh directory and drive mapping, and the table runs once
 * for each buffer size; the remaining tests cover a caller's buffer and failed opens.
 */
#include "platform/files/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace platform {
namespace {

using testing_support::ScopedDrives;
using testing_support::ScopedTempDir;
using testing_support::WriteHostFile;

std::vector<std::string> ReadAll(const std::string& content, std::size_t buffer_size) {
  ScopedTempDir dir;
  ScopedDrives drives;
  drives.Map('C', dir.path());
  WriteHostFile(dir / "T.TXT", content);
  TextReader reader(buffer_size);
  EXPECT_TRUE(reader.Open("C:\\T.TXT").ok());
  std::vector<std::string> lines;
  // AtEnd tells an empty file, which has no lines, from a single CR LF, which has one empty line.
  while (!reader.AtEnd()) {
    std::string line;
    EXPECT_TRUE(reader.ReadLine(line).ok());
    lines.push_back(line);
  }
  reader.Close();
  return lines;
}

struct Case {
  const char* name;
  std::string content;
  std::vector<std::string> lines;
};

TEST(TextReader, LineEnds) {
  const std::string long_line(300, 'L');
  const Case cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"no end on the last line", "a\r\nb", {"a", "b"}},
      {"empty file", "", {}},
      {"one empty line", "\r\n", {""}},
      {"trailing empty line", "a\r\n\r\n", {"a", ""}},
      {"lone CR stays in the line", "a\rb\r\n", {"a\rb"}},
      {"char 26 ends the file",
       "a\r\n\x1a"
       "b\r\n",
       {"a"}},
      {"char 26 inside a line",
       "ab\x1a"
       "cd\r\n",
       {"ab"}},
      {"long line cut, rest skipped", long_line + "\r\nnext\r\n", {std::string(255, 'L'), "next"}},
      {"exactly 255", std::string(255, 'x') + "\n", {std::string(255, 'x')}},
      {"NUL bytes are characters", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  // With one byte at a time, CR and LF arrive in separate reads, so the pending CR must outlast a
  // refill. Small buffers also leave text after character 26 unread in the file, which must not
  // come back as another line.
  for (std::size_t buffer : {std::size_t{4096}, std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer));
      EXPECT_EQ(ReadAll(c.content, buffer), c.lines);
    }
  }
}

TEST(TextReader, ReadsThroughTheCallersBuffer) {
  ScopedTempDir dir;
  ScopedDrives drives;
  drives.Map('C', dir.path());
  WriteHostFile(dir / "T.TXT", "first\r\nsecond\r\n");
  std::uint8_t buffer[4096] = {};
  // The braces matter: with parentheses this would declare a function taking a span.
  TextReader reader{std::span<std::uint8_t>(buffer)};
  ASSERT_TRUE(reader.Open("C:\\T.TXT").ok());
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line).ok());
  EXPECT_EQ(line, "first");
  // Both lines, 7 + 8 = 15 bytes, are in the array after one ReadLine, so the file was read in a
  // block and straight into the caller's memory.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 15), "first\r\nsecond\r\n");
}

TEST(TextReader, MissingFile) {
  ScopedTempDir dir;
  ScopedDrives drives;
  drives.Map('C', dir.path());
  TextReader reader;
  EXPECT_EQ(reader.Open("C:\\NONE.TXT").error(), DosError::kFileNotFound);
  // Here the directory is missing as well, which has its own error code.
  EXPECT_EQ(reader.Open("C:\\NODIR\\NONE.TXT").error(), DosError::kPathNotFound);
}

}  // namespace
}  // namespace platform
