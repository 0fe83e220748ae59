// DOS text files read in large blocks of whole lines, for searches that must go through a big
// file (FILES.BBS of a large file area) at the speed of the disk: one read(2) per block, and
// line ends looked at only where the search wants to know them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/files/files.h"
#include "platform/files/text_file.h"

namespace platform {

// Reads a DOS text file as blocks of whole lines. The lines are those of TextReader (text_file.h):
// a line ends at LF, a CR just before that LF belongs to the line end, character 26 ends the
// file, a line longer than 255 characters counts with its first 255 only (see TextLineAt).
class TextBlockReader {
 public:
  // Reads as large as cat's, with the buffer (block and read-ahead) just under 128 KiB, so that
  // the C library takes it from the heap instead of mapping and unmapping it for every file.
  static constexpr std::size_t kDefaultBlockSize = 128 * 1024 - 128;
  static constexpr std::size_t kMinBlockSize = 512;
  // Bytes after the end of every block that may be read (their values mean nothing), so that a
  // scan can load a whole machine word or vector at any position of the block.
  static constexpr std::size_t kReadAhead = 64;

  // Who looks for character 26. A search that looks at every byte of each block anyway can take
  // it on in the same pass (kByCaller): it must then stop at the first character 26 of a block,
  // where the text ends, and read no further blocks. The reader still looks for it in the part
  // of an over-long line that it drops itself.
  enum class EndOfText { kByReader, kByCaller };

  // Reads `block_size` bytes at a time (at least kMinBlockSize).
  explicit TextBlockReader(std::size_t block_size = kDefaultBlockSize,
                           EndOfText end_of_text = EndOfText::kByReader);

  // Opens an existing file for reading.
  Status Open(std::string_view path);
  // The next run of whole lines: from the start of a line up to and including a LF, usually
  // many lines; the last line of the file may come without its LF. Empty text when nothing is
  // left (the end of the file, or character 26). A line longer than the block comes alone, as
  // its first 256 characters followed by a LF, which keeps its first 255 characters what they
  // are. The view stays valid until the next call. After a read error nothing more comes.
  Status Next(std::string_view& lines);
  // Closes the file.
  Status Close();

 private:
  std::unique_ptr<char[]> buffer_;  // block size + read-ahead, not cleared (it is read over)
  std::size_t block_size_;
  EndOfText end_of_text_;
  DosFile file_;
  std::size_t begin_ = 0;  // the unread part of the buffer: [begin_, end_)
  std::size_t end_ = 0;
  bool eof_ = false;       // the file has been read to its end or to character 26
  bool skipping_ = false;  // inside the rest of an over-long line that has been handed out
};

// The line of a block (from TextBlockReader) that holds position `pos`, as TextReader gives it:
// without its line end, cut at 255 characters.
struct TextLine {
  std::size_t start = 0;
  std::size_t length = 0;
};
TextLine TextLineAt(std::string_view lines, std::size_t pos);

// Calls `take(line)` for each line of a block, in order, with the line as TextReader gives it,
// until `take` returns false. Gives false when it was stopped so.
template <typename Take>
bool ForEachTextLine(std::string_view lines, Take take) {
  std::size_t start = 0;
  while (start < lines.size()) {
    const void* lf = std::memchr(lines.data() + start, '\n', lines.size() - start);
    const std::size_t end =
        lf == nullptr ? lines.size()
                      : static_cast<std::size_t>(static_cast<const char*>(lf) - lines.data());
    std::size_t length = end - start;
    if (lf != nullptr && length > 0 && lines[end - 1] == '\r') --length;
    if (length > TextReader::kMaxLine) length = TextReader::kMaxLine;
    if (!take(lines.substr(start, length))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace platform
