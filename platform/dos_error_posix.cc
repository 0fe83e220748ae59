// Turning host errno values into the DOS error numbers that the door and the installer see.
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {
namespace {

const char* DosErrorText(DosError error) {
  switch (error) {
    case DosError::kNone:
      return "no error";
    case DosError::kFileNotFound:
      return "file not found";
    case DosError::kPathNotFound:
      return "path not found";
    case DosError::kNoHandles:
      return "too many open files";
    case DosError::kAccessDenied:
      return "access denied";
    case DosError::kNotEnoughMemory:
      return "not enough memory";
    case DosError::kBadFormat:
      return "bad format";
    case DosError::kInvalidDrive:
      return "invalid drive";
    case DosError::kNotSameDevice:
      return "not the same device";
    case DosError::kNoMoreFiles:
      return "no more files";
    case DosError::kWriteFault:
      return "write fault";
    case DosError::kReadFault:
      return "read fault";
    case DosError::kGeneralFailure:
      return "general failure";
    case DosError::kLockViolation:
      return "lock violation";
    case DosError::kFileExists:
      return "file exists";
  }
  return "unknown error";
}

}  // namespace

std::string Status::ToString() const {
  if (ok()) return "ok";
  std::string text = "DOS error " + std::to_string(code()) + " (" + DosErrorText(error_) + ")";
  if (!where_.empty()) text = where_ + ": " + text;
  return text;
}

DosError DosErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return DosError::kFileNotFound;
    // A component of the path is not a directory, or the path cannot be walked.
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosError::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return DosError::kNoHandles;
    // DOS says "access denied" for every refusal: permissions, a read-only medium, a name that
    // is taken (rename, make directory), a directory where a file was expected, a directory
    // that still holds entries, a file in use.
    case EACCES:
    case EPERM:
    case EEXIST:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return DosError::kAccessDenied;
    case ENOMEM:
    case E2BIG:
      return DosError::kNotEnoughMemory;
    case ENOEXEC:
    case ELIBBAD:
      return DosError::kBadFormat;
    case ENODEV:
      return DosError::kInvalidDrive;
    case EXDEV:
      return DosError::kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DosError::kWriteFault;
    // Without knowing the direction an I/O error is taken as a read fault; DosFile::Write turns
    // it into a write fault where it knows better.
    case EIO:
      return DosError::kReadFault;
    default:
      // errno 0 included: a failure was seen but the host gave no reason.
      return DosError::kGeneralFailure;
  }
}

Status StatusFromErrno(int err, std::string_view where) {
  return Status(DosErrorFromErrno(err), std::string(where));
}

}  // namespace platform
