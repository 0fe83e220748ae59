#include "platform/files/text_blocks.h"

#include <algorithm>

#include "platform/files/text_file.h"

namespace platform {
namespace {

constexpr char kEndOfFile = 26;
// What is kept of a line longer than the block: one character more than a line holds, so that
// a CR at the cut is never taken for the CR of a CR LF.
constexpr std::size_t kLongLineKept = TextReader::kMaxLine + 1;

}  // namespace

TextBlockReader::TextBlockReader(std::size_t block_size, EndOfText end_of_text)
    : buffer_(new char[std::max(block_size, kMinBlockSize) + kReadAhead]),
      block_size_(std::max(block_size, kMinBlockSize)),
      end_of_text_(end_of_text) {
  std::memset(buffer_.get() + block_size_, 0, kReadAhead);
}

Status TextBlockReader::Open(std::string_view path) {
  begin_ = end_ = 0;
  eof_ = false;
  skipping_ = false;
  return file_.Open(path, OpenMode::kRead);
}

Status TextBlockReader::Next(std::string_view& lines) {
  lines = {};
  char* const data = buffer_.get();
  // Bytes that are dropped here without the caller seeing them: a character 26 among them still
  // ends the text.
  auto drops_end_of_text = [&](std::size_t from, std::size_t to) {
    return end_of_text_ == EndOfText::kByCaller && from < to &&
           std::memchr(data + from, kEndOfFile, to - from) != nullptr;
  };
  for (;;) {
    // The start of an unfinished line moves to the front, and the block is filled up behind it.
    if (begin_ > 0) {
      std::memmove(data, data + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (!eof_ && end_ < block_size_) {
      std::uint32_t got = 0;
      Status status = file_.Read(data + end_, static_cast<std::uint32_t>(block_size_ - end_), got);
      if (!status.ok()) {
        eof_ = true;
        begin_ = end_ = 0;
        return status;
      }
      if (got == 0) eof_ = true;
      if (end_of_text_ == EndOfText::kByReader) {
        if (const void* stop = std::memchr(data + end_, kEndOfFile, got)) {
          got = static_cast<std::uint32_t>(static_cast<const char*>(stop) - (data + end_));
          eof_ = true;
        }
      }
      end_ += got;
    }
    if (skipping_) {
      // The rest of a line that was handed out cut: dropped up to its LF.
      const void* lf = std::memchr(data, '\n', end_);
      const std::size_t dropped =
          lf == nullptr ? end_ : static_cast<std::size_t>(static_cast<const char*>(lf) - data);
      if (drops_end_of_text(0, dropped)) {
        eof_ = true;
        skipping_ = false;
        begin_ = end_ = 0;
        return Status::Ok();
      }
      if (lf == nullptr) {
        end_ = 0;
        if (eof_) return Status::Ok();
        continue;
      }
      begin_ = dropped + 1;
      skipping_ = false;
      continue;
    }
    if (end_ == 0) return Status::Ok();  // only possible at the end of the file
    const void* last_lf = ::memrchr(data, '\n', end_);
    if (last_lf != nullptr) {
      begin_ = static_cast<std::size_t>(static_cast<const char*>(last_lf) - data) + 1;
      lines = std::string_view(data, begin_);
      return Status::Ok();
    }
    if (eof_) {
      begin_ = end_;
      lines = std::string_view(data, end_);
      return Status::Ok();
    }
    if (end_ >= block_size_) {
      // A line longer than the block: its start is all that counts of it.
      if (drops_end_of_text(kLongLineKept, end_)) {
        eof_ = true;  // the text ends in the part that is dropped
      } else {
        skipping_ = true;
      }
      data[kLongLineKept] = '\n';
      begin_ = end_ = 0;
      lines = std::string_view(data, kLongLineKept + 1);
      return Status::Ok();
    }
  }
}

Status TextBlockReader::Close() {
  begin_ = end_ = 0;
  return file_.Close();
}

TextLine TextLineAt(std::string_view lines, std::size_t pos) {
  TextLine line;
  const void* lf_before = pos == 0 ? nullptr : ::memrchr(lines.data(), '\n', pos);
  line.start =
      lf_before == nullptr
          ? 0
          : static_cast<std::size_t>(static_cast<const char*>(lf_before) - lines.data()) + 1;
  const void* lf = std::memchr(lines.data() + pos, '\n', lines.size() - pos);
  const std::size_t end =
      lf == nullptr ? lines.size()
                    : static_cast<std::size_t>(static_cast<const char*>(lf) - lines.data());
  line.length = end - line.start;
  if (lf != nullptr && line.length > 0 && lines[end - 1] == '\r') --line.length;
  line.length = std::min(line.length, TextReader::kMaxLine);
  return line;
}

}  // namespace platform
