// DOS file behaviour on the host: handles, attributes, rename, dates, unique files, directories
// and the 8.3 view of a directory (find first / find next). Every path is a DOS path, mapped by
// ResolvePath (paths.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"

namespace platform {

// DOS file attribute bits.
enum FileAttr : std::uint8_t {
  kAttrReadOnly = 0x01,  // the host file has no owner write bit
  kAttrHidden = 0x02,    // the host name begins with "."
  kAttrSystem = 0x04,    // never set on the host
  kAttrVolumeId = 0x08,  // never set on the host
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,  // set on every regular file
};

enum class OpenMode {
  kRead,        // existing file, reading only
  kWrite,       // existing file, writing only, positioned at the start
  kReadWrite,   // existing file, both
  kAppend,      // existing file, writing only; every write lands at the end, in one piece
  kReadAppend,  // existing file, reading too; every write lands at the end, in one piece
};

// An open DOS file handle. Not copyable; closes itself when destroyed. New handles are
// close-on-exec. Opening for writing (any mode but kRead) fails with kAccessDenied when the
// file is read-only; opening a directory fails with kAccessDenied. A name that is a symbolic link
// is opened for writing (or created through) only when the link's owner is the program's user or
// the owner of its directory, else kAccessDenied: a neighbour who may write in a shared directory
// cannot point the program's writes at a file of its choosing.
class DosFile {
 public:
  DosFile() = default;
  ~DosFile();
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Opens an existing file. Missing file: kFileNotFound; missing directory: kPathNotFound.
  Status Open(std::string_view path, OpenMode mode);
  // Creates a file for reading and writing, emptying an existing one (DOS 3Ch). A read-only
  // file is not touched: kAccessDenied.
  Status Create(std::string_view path);
  // Creates a file that must not exist yet (DOS 5Bh): kFileExists when it does.
  Status CreateNew(std::string_view path);
  // Creates a new hidden file with a generated name in the directory `dir` (DOS 5Ah): a dot-file
  // created exclusively with mode 0600. `name` receives its full DOS path.
  Status CreateUnique(std::string_view dir, std::string& name);

  // Reads up to `count` bytes; `got` < `count` only at the end of the file.
  Status Read(void* buffer, std::uint32_t count, std::uint32_t& got);
  // Writes `count` bytes in one piece. A full disk gives `written` < `count` and no error,
  // as under DOS.
  Status Write(const void* buffer, std::uint32_t count, std::uint32_t& written);
  // Positions at `offset` from the start of the file.
  Status Seek(std::uint32_t offset);
  // The file's size in bytes.
  Status Size(std::uint32_t& size) const;
  // Cuts or extends the file at the current position (DOS: a write of 0 bytes).
  Status Truncate();
  // Cuts or extends the file to `length` bytes; the position is left alone.
  Status TruncateAt(std::uint32_t length);
  // Waits until this handle holds the only lock of the whole file, so that processes sharing
  // the file (BBS nodes, and any program that locks with fcntl or lockf) take turns. The lock
  // is a record lock of the open file (not of the process), so a child never holds it, and it
  // goes with Close. Needs a handle open for writing.
  Status LockExclusive();
  // The same without waiting: kLockViolation when another handle holds a lock on the file.
  Status TryLockExclusive();
  // Puts the file's data and size on the disk before it returns (a power cut after it loses
  // nothing that was written).
  Status Sync();
  // The file's date and time: DOS packed date in the high 16 bits, packed time in the low 16.
  Status GetTime(std::uint32_t& packed) const;
  // Sets the file's date and time (DOS 5701h); it applies when the handle is closed.
  Status SetTime(std::uint32_t packed);
  // Closes the handle; reports a failure of the close itself. Closing a closed handle is ok.
  Status Close();
  // Gives the file to its owner alone (no one else may read or write it).
  Status MakePrivate();

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  friend struct HostEntry LookAt(const DosFile& file);
  Status OpenHost(std::string_view path, int flags, bool check_read_only);

  int fd_ = -1;
  std::string path_;       // the DOS path, for messages
  bool has_time_ = false;  // SetTime was called: apply at close
  std::uint32_t time_ = 0;
};

// What the host says of one directory entry itself: a symbolic link is looked at, not followed.
// Files the door trusts (its run directories and journals) are judged by this.
struct HostEntry {
  enum class Kind { kMissing, kFile, kDirectory, kLink, kOther };
  Kind kind = Kind::kMissing;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::uint64_t links = 0;
  bool ours = false;              // owned by the program's effective user
  bool others_may_write = false;  // the group or others have the write bit
  // One file: the same device and inode (two names of one file, or the same file again).
  bool SameAs(const HostEntry& other) const {
    return kind != Kind::kMissing && device == other.device && inode == other.inode;
  }
};
// The entry at `path` (kMissing when there is none, or the path cannot be resolved).
HostEntry LookAt(std::string_view path);
// The file behind an open handle.
HostEntry LookAt(const DosFile& file);

// The size of an existing file as a handle opened for reading gives it (the file is opened and
// closed again, in one go): fails where DosFile::Open with OpenMode::kRead fails.
Status OpenedFileSize(std::string_view path, std::uint32_t& size);

// The sizes of many files of one directory at the cost of one look at each: `directory` is a DOS
// path of a directory, `names` single names in it. An entry gets the size that OpenedFileSize
// would give where the host shows a regular file that the program can read for certain (its
// owner may read it, or the program runs as root); it stays empty otherwise, for the caller to
// ask OpenedFileSize.
std::vector<std::optional<std::uint32_t>> QuickFileSizes(std::string_view directory,
                                                         const std::vector<std::string>& names);

// The attributes of a file or directory. Missing: kFileNotFound / kPathNotFound.
Status GetAttributes(std::string_view path, std::uint8_t& attr);
// Sets the read-only bit from `attr` (the owner write bit); the other bits have no host meaning.
Status SetAttributes(std::string_view path, std::uint8_t attr);

// True when `path` names an existing file that is not a directory (DOS: not a directory nor a
// volume label).
bool FileExists(std::string_view path);
// True when `path` names an existing directory.
bool DirExists(std::string_view path);

// Deletes a file (DOS 41h). Read-only file or directory: kAccessDenied.
Status EraseFile(std::string_view path);
// Renames a file or directory (DOS 56h). Never replaces an existing target (kAccessDenied).
// Atomic within one drive; where the host cannot rename within a drive (two filesystems under
// one root) the file is copied with its date and the original deleted. Different drives:
// kNotSameDevice. A read-only file cannot be renamed (kAccessDenied).
Status RenameFile(std::string_view from, std::string_view to);

// Renames a regular file to a name that is free, on the same host filesystem only: never
// copies. kNotSameDevice when the two lie on different filesystems (or drives), kFileExists when
// anything holds the target name (a dangling link, a directory), kAccessDenied when `from` is not
// a regular file (a link is never moved).
Status RenameWithinFilesystem(std::string_view from, std::string_view to);
// Puts the regular file `from` in the place of `to` in one step (rename(2)): whatever held the
// name `to` (a file, a symbolic link) is replaced itself, never written through; same host
// filesystem only (kNotSameDevice). Nothing else is ever changed.
Status ReplaceWithFile(std::string_view from, std::string_view to);
// Copies the regular file `from` to the new name `to` (created exclusively, with the original's
// mode and dates), and puts the copy and its name on the disk before it returns. A failed copy
// is removed again. kFileExists when the name is taken; the original is never changed.
Status CopyToNewFile(std::string_view from, std::string_view to);

// True when both paths name one existing file (the same host file, whatever the names).
bool SameFile(std::string_view a, std::string_view b);

// Puts the entries of the directory holding `path` on the disk (a file created, renamed or
// deleted there survives a power cut). `path` names a file or directory in it; it need not
// exist any more.
Status SyncDirectoryOf(std::string_view path);

// Creates a directory (DOS 39h); an existing name gives kAccessDenied.
Status MakeDir(std::string_view path);
// The same for a directory only the program's user may enter and change (a run's own).
Status MakePrivateDir(std::string_view path);
// Removes a directory (DOS 3Ah); fails with kAccessDenied while it holds anything at all, also
// files that the DOS view does not show. A held directory goes only while its path still leads
// to it (kAccessDenied otherwise), and is let go of when it goes.
Status RemoveDir(std::string_view path);

// Holds a directory the program made (or judged) open: from then on every name under `path` is
// reached through the held descriptor (openat and its kin; a symbolic link at the last step is
// never followed), never by its path again. Someone who renames the directory away and puts
// another of the same name in its place changes nothing the program reads, writes or removes.
// `expected`, when given, is the entry the program judged: the directory opened must be that
// one (device and inode), else kAccessDenied and nothing is held. Holding a held one is ok.
Status HoldDirectory(std::string_view path, const HostEntry* expected = nullptr);
// True while `path` is held and still leads to the directory held under it.
bool HeldDirectoryIntact(std::string_view path);
// True when the program's working directory is the directory held under `path`.
bool WorkingDirIsHeld(std::string_view path);
// Lets go of a held directory: its path is reached by name again.
void ReleaseDirectory(std::string_view path);

// One entry of the DOS view of a directory.
struct DirEntry {
  std::string name;  // upper-case 8.3 name ("." and ".." for directories)
  std::uint8_t attr = 0;
  std::uint32_t time = 0;  // packed date (high) and time (low)
  std::uint32_t size = 0;
};

// Find first / find next (DOS 4Eh, 4Fh). `pattern` is a DOS path whose last component may hold
// the wildcards * and ? ("C:\UP\*.*"). Only entries whose names are valid 8.3 DOS names are
// shown, upper-cased; other host files (dot-files among them) are invisible. Plain files are
// always shown; directories only when `attr_mask` includes kAttrDirectory, and then "." and ".."
// too, except at a drive's root. Entries come in the order of their DOS names.
class DirSearch {
 public:
  // First match, or kNoMoreFiles (also for an empty directory), kPathNotFound, kInvalidDrive.
  Status First(std::string_view pattern, std::uint8_t attr_mask, DirEntry& entry);
  // Next match, or kNoMoreFiles.
  Status Next(DirEntry& entry);

 private:
  std::vector<DirEntry> entries_;
  std::size_t next_ = 0;
};

// True when `name` matches the DOS wildcard `pattern` as DOS 4Eh matches 8.3 names: both are
// split into name and extension at the dot, "*" fills the rest of its part with "?", "?" matches
// any character or nothing at the end of a part. Case-insensitive.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

// One entry of a directory as the host holds it, whatever its name: also the entries the DOS view
// does not show (names that are not 8.3, dot-files, a second name equal to another but for case).
struct HostDirEntry {
  std::string host_name;  // the name's bytes, as the host has them
  HostEntry entry;        // what it is; a symbolic link is looked at, not followed
  bool shown = false;     // DirSearch shows this very entry, under its name upper-cased
};

// Every entry of the directory `dir` (a DOS path) but "." and "..", in the order of their host
// names; `dir` itself is never reached through a symbolic link. kPathNotFound when it is not a
// directory.
Status ListHostEntries(std::string_view dir, std::vector<HostDirEntry>& entries);
// Gives the regular file `from`, an entry ListHostEntries listed in `dir`, the 8.3 name `name` in
// the same directory. The entry is reached by its host name in the directory itself, never
// through a path made of it. Never replaces anything (kFileExists when an entry holds `name`
// exactly; a name equal but for case is the caller's to look for), never copies; kAccessDenied
// when `name` is not an 8.3 name or the entry is no longer that regular file (device and inode).
Status RenameHostEntry(std::string_view dir, const HostDirEntry& from, std::string_view name);
// Removes the entry `entry` of `dir` that is not a regular file: a symbolic link, a pipe, a socket
// or a device goes itself (a link's target is never touched), a directory only when it is empty.
// kAccessDenied for a regular file, or when the entry is no longer the one listed.
Status RemoveHostEntry(std::string_view dir, const HostDirEntry& entry);

}  // namespace platform
