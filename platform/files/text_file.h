// Line-by-line reading of DOS text files through a fixed buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/files/files.h"

namespace platform {

// Reads a DOS text file one line at a time. A line ends at CR LF or at LF (a lone CR belongs to
// the line); character 26 ends the file; a line longer than 255 characters is cut there and the
// rest of it skipped. A last line without a line end is still a line. The file is read through
// a buffer of the caller's (4096 bytes by default), one block at a time.
class TextReader {
 public:
  static constexpr std::size_t kMaxLine = 255;

  // Reads through a buffer of its own of `buffer_size` bytes.
  explicit TextReader(std::size_t buffer_size = 4096);
  // Reads through `buffer`, which the caller keeps alive while this reader is used.
  explicit TextReader(std::span<std::uint8_t> buffer);

  // Opens an existing file for reading.
  Status Open(std::string_view path);
  // True when no line is left: at the end of the file or at character 26. Reads ahead, so it
  // can report a read error through `status`.
  bool AtEnd(Status* status = nullptr);
  // Reads the next line without its line end. At the end of the file it gives empty text.
  Status ReadLine(std::string& line);
  // Closes the file.
  Status Close();

 private:
  Status Fill();

  std::vector<std::uint8_t> own_;
  std::span<std::uint8_t> buffer_;
  DosFile file_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;  // the file has been read to its end or to character 26
};

}  // namespace platform
