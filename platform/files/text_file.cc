#include "platform/files/text_file.h"

namespace platform {
namespace {

constexpr std::uint8_t kEndOfFile = 26;

}  // namespace

TextReader::TextReader(std::size_t buffer_size) : own_(buffer_size ? buffer_size : 1) {
  buffer_ = std::span<std::uint8_t>(own_);
}

TextReader::TextReader(std::span<std::uint8_t> buffer) : buffer_(buffer) {
  if (buffer_.empty()) {
    own_.resize(1);
    buffer_ = std::span<std::uint8_t>(own_);
  }
}

Status TextReader::Open(std::string_view path) {
  pos_ = end_ = 0;
  eof_ = false;
  return file_.Open(path, OpenMode::kRead);
}

Status TextReader::Fill() {
  pos_ = end_ = 0;
  if (eof_) return Status::Ok();
  std::uint32_t got = 0;
  Status st = file_.Read(buffer_.data(), static_cast<std::uint32_t>(buffer_.size()), got);
  if (!st.ok()) return st;
  end_ = got;
  if (got == 0) eof_ = true;
  return Status::Ok();
}

bool TextReader::AtEnd(Status* status) {
  if (pos_ == end_) {
    Status st = Fill();
    if (status != nullptr) *status = st;
    if (!st.ok()) return true;
  }
  if (pos_ == end_) return true;
  if (buffer_[pos_] == kEndOfFile) {
    eof_ = true;
    pos_ = end_;
    return true;
  }
  return false;
}

Status TextReader::ReadLine(std::string& line) {
  line.clear();
  bool pending_cr = false;  // a CR was seen and may be the first half of CR LF
  for (;;) {
    if (pos_ == end_) {
      Status st = Fill();
      if (!st.ok()) return st;
      if (pos_ == end_) break;  // end of file: the last line has no line end
    }
    std::uint8_t c = buffer_[pos_];
    if (c == kEndOfFile) {
      eof_ = true;
      pos_ = end_;
      break;
    }
    ++pos_;
    if (c == '\n') {
      pending_cr = false;
      break;
    }
    if (pending_cr && line.size() < kMaxLine) line.push_back('\r');
    pending_cr = c == '\r';
    if (!pending_cr && line.size() < kMaxLine) line.push_back(static_cast<char>(c));
  }
  // A lone CR at the very end of the file belongs to the line.
  if (pending_cr && line.size() < kMaxLine) line.push_back('\r');
  return Status::Ok();
}

Status TextReader::Close() {
  return file_.Close();
}

}  // namespace platform
