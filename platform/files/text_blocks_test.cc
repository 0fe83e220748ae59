/*
 * Checks that reading in blocks gives the same lines as reading line by line, with TextReader as
 * the reference. A test writes a file, takes the expected lines from ReadLines, then has
 * ReadBlocks read it at several block sizes and with both ways of finding character 26. ReadBlocks
 * splits each block with ForEachTextLine and compares that with TextLineAt, so one pass covers the
 * reader and both helpers.
 */
#include "platform/files/text_blocks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/files/text_file.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using testing_support::ScopedDrives;
using testing_support::ScopedTempDir;
using testing_support::WriteHostFile;

struct Lines {
  std::vector<std::string> lines;
  // For every byte of every block that is not a LF: the line TextLineAt gives for it differs
  // from the line ForEachTextLine gave (should stay 0).
  int disagreements = 0;
};

// With EndOfText::kByCaller this plays the caller: each block is cut at its first character 26,
// and nothing more is read after one.
Lines ReadBlocks(const std::string& path, std::size_t block_size,
                 TextBlockReader::EndOfText end_of_text = TextBlockReader::EndOfText::kByReader) {
  Lines out;
  TextBlockReader reader(block_size, end_of_text);
  EXPECT_TRUE(reader.Open(path).ok());
  for (bool text_ended = false; !text_ended;) {
    std::string_view block;
    EXPECT_TRUE(reader.Next(block).ok());
    if (const std::size_t end = block.find('\x1a'); end != std::string_view::npos) {
      // Under kByReader the text must already have ended before character 26, so meeting one here
      // is a failure.
      EXPECT_EQ(end_of_text, TextBlockReader::EndOfText::kByCaller);
      block = block.substr(0, end);
      text_ended = true;
    }
    if (block.empty()) break;
    std::vector<std::string_view> in_block;
    ForEachTextLine(block, [&](std::string_view line) {
      in_block.push_back(line);
      out.lines.emplace_back(line);
      return true;
    });
    std::size_t line = 0;
    for (std::size_t pos = 0; pos < block.size(); ++pos) {
      if (block[pos] == '\n') {
        ++line;
        continue;
      }
      const TextLine at = TextLineAt(block, pos);
      if (line >= in_block.size() || block.substr(at.start, at.length) != in_block[line]) {
        ++out.disagreements;
      }
    }
  }
  reader.Close();
  return out;
}

std::vector<std::string> ReadLines(const std::string& path) {
  TextReader reader;
  EXPECT_TRUE(reader.Open(path).ok());
  std::vector<std::string> lines;
  // AtEnd has to be asked first: ReadLine gives empty text both for an empty line and at the end.
  while (!reader.AtEnd()) {
    std::string line;
    EXPECT_TRUE(reader.ReadLine(line).ok());
    lines.push_back(line);
  }
  reader.Close();
  return lines;
}

class TextBlocks : public ::testing::Test {
 protected:
  TextBlocks() { drives_.Map('C', dir_.path()); }
  // Declared before drives_, so it is destroyed after the mapping that points to it.
  ScopedTempDir dir_;
  ScopedDrives drives_;
};

// The blocks hold exactly the lines that TextReader reads, one by one, from the same file.
TEST_F(TextBlocks, SameLinesAsTheLineReader) {
  const std::string long_line(300, 'L');
  // The cases around 255 characters test where a CR counts. 254 x, CR, CR, LF is a line of 255
  // characters ending in the first CR. 254 x, CR, x and 2000 y overruns a 512-byte block; its CR
  // is the 255th character and must stay, although the reader puts a LF of its own after the
  // 256th.
  const std::string cases[] = {
      "a\r\nb\r\n",
      "a\nb\n",
      "a\r\nb",
      "",
      "\r\n",
      "a\r\n\r\n",
      "a\rb\r\n",
      "a\r\n\x1a"
      "b\r\n",
      "ab\x1a"
      "cd\r\n",
      "\x1a",
      "ab\r\x1a",
      "ab\r",
      "a\r\r\n",
      long_line + "\r\nnext\r\n",
      std::string(254, 'x') + "\r\r\n",
      std::string(255, 'x') + "\r\n",
      std::string(256, 'x') + "\r\n",
      std::string(254, 'x') + "\rx" + std::string(2000, 'y') + "\n" + "after",
      std::string(255, 'x') + "\r" + std::string(2000, 'y') + "\r\nafter\r\n",
      std::string(3000, 'z') + "\x1a" + "gone\r\n",
      // Character 26 in the part of an over-long line that the reader drops itself: in the block
      // that holds the line's start, and in a later one.
      std::string(300, 'z') + "\x1a" + "gone\r\nnot read\r\n",
      std::string(1000, 'z') + "\x1a" + "gone\r\nnot read\r\n",
      std::string(5000, 'z') + "\x1a" + std::string(5000, 'g') + "\r\nnot read\r\n",
      std::string(3000, 'z'),
      std::string("a\0b\n", 4),
  };
  for (const std::string& content : cases) {
    WriteHostFile(dir_ / "T.TXT", content);
    const std::vector<std::string> expected = ReadLines("C:\\T.TXT");
    // 512 is the smallest block allowed, and 513 moves every boundary by one. A line of 3000
    // characters fits into 4096 but one of 5000 does not.
    for (std::size_t block : {std::size_t{512}, std::size_t{513}, std::size_t{4096}}) {
      for (auto end_of_text :
           {TextBlockReader::EndOfText::kByReader, TextBlockReader::EndOfText::kByCaller}) {
        SCOPED_TRACE("content of " + std::to_string(content.size()) + " bytes, block " +
                     std::to_string(block) + ", character 26 found by the " +
                     (end_of_text == TextBlockReader::EndOfText::kByReader ? "reader" : "caller"));
        const Lines got = ReadBlocks("C:\\T.TXT", block, end_of_text);
        EXPECT_EQ(got.lines, expected);
        EXPECT_EQ(got.disagreements, 0);
      }
    }
  }
}

TEST_F(TextBlocks, RandomFilesGiveTheSameLinesWhereverTheBlocksEnd) {
  // The fixed seed, used with plain remainders and no library distribution, gives the same files
  // on every run.
  std::mt19937 random(2024);
  const std::string alphabet = "ab \r\r\n\n\x1a";
  for (int round = 0; round < 200; ++round) {
    std::string content;
    const int pieces = static_cast<int>(random() % 40);
    for (int i = 0; i < pieces; ++i) {
      if (random() % 8 == 0) {
        content += std::string(200 + random() % 900, 'w');  // long lines
      } else {
        // Only every third round can draw character 26, the last of the alphabet; otherwise it
        // would cut most files short and leave little to compare.
        content += alphabet[random() % (round % 3 == 0 ? alphabet.size() : alphabet.size() - 1)];
      }
    }
    WriteHostFile(dir_ / "T.TXT", content);
    const std::vector<std::string> expected = ReadLines("C:\\T.TXT");
    const std::size_t block = 512 + random() % 600;
    for (auto end_of_text :
         {TextBlockReader::EndOfText::kByReader, TextBlockReader::EndOfText::kByCaller}) {
      const Lines got = ReadBlocks("C:\\T.TXT", block, end_of_text);
      ASSERT_EQ(got.lines, expected) << "round " << round;
      ASSERT_EQ(got.disagreements, 0) << "round " << round;
    }
  }
}

TEST_F(TextBlocks, MissingFile) {
  TextBlockReader reader;
  EXPECT_EQ(reader.Open("C:\\NONE.TXT").error(), DosError::kFileNotFound);
}

}  // namespace
}  // namespace platform
