// DOS error numbers and the one result type of the platform layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// The DOS error numbers that the door and the installer see.
enum class DosError : std::uint16_t {
  kNone = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kNoHandles = 4,
  kAccessDenied = 5,
  kNotEnoughMemory = 8,
  kBadFormat = 11,
  kInvalidDrive = 15,
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  kWriteFault = 29,
  kReadFault = 30,
  kGeneralFailure = 31,
  kLockViolation = 33,
  kFileExists = 80,
};

// Result of a platform call: a DOS error number (kNone = success) and, on failure, the path or
// device it concerns, for messages and test output.
class Status {
 public:
  Status() = default;
  Status(DosError error, std::string where) : error_(error), where_(std::move(where)) {}
  static Status Ok() { return Status(); }

  bool ok() const { return error_ == DosError::kNone; }
  DosError error() const { return error_; }
  std::uint16_t code() const { return static_cast<std::uint16_t>(error_); }
  const std::string& where() const { return where_; }
  std::string ToString() const;

 private:
  DosError error_ = DosError::kNone;
  std::string where_;
};

// Turns a host errno value into the DOS error number that DOS gives in the same situation.
DosError DosErrorFromErrno(int err);
// The same, as a Status naming `where`.
Status StatusFromErrno(int err, std::string_view where);

}  // namespace platform
