// File utilities with a yes/no result instead of an error: deleting, copying with the date,
// moving, cutting a trailing backslash and the size of a file. None of them ends the run; the
// caller decides what a failure means. Paths are DOS paths of at most 79 characters (longer ones
// are cut). Files are opened for reading and writing, so a read-only file can be neither
// deleted, copied nor moved.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

inline constexpr std::size_t kMaxPath = 79;
// The largest block that CopyFile moves at once.
inline constexpr std::uint32_t kCopyBlock = 61440;
// Character 26: the end of a DOS text file for every reader.
inline constexpr char kEndOfFile = 26;

// True when the file was deleted. A missing or read-only file is left alone: false.
bool DeleteFile(std::string_view name);

// True when `target` is a complete copy of `source`, with its date and time. An existing
// `target` is replaced. On any failure a partial `target` is removed and `source` is not touched;
// a file copied onto itself (by any of its names) fails and stays whole.
bool CopyFile(std::string_view source, std::string_view target);

// True when the file now exists as `target` only. Within one drive (the drive texts compared
// exactly) it is a rename, which never replaces an existing `target`. Between drives it is a
// copy and a delete; that copy never replaces an existing `target` either, and a failed move
// never leaves two copies nor removes a file it did not create. A true result is on the disk:
// the copy is synced before the source is deleted, and the directories after the rename.
bool MoveFile(std::string_view source, std::string_view target);

// `path` without a trailing backslash; a drive root (C:\) stays as it is; a lone backslash
// becomes empty.
std::string StripBackslash(std::string_view path);

// Appends `line` and CR LF to the text file `name`: one write under the file's lock, so that
// lines of several BBS nodes sharing the file never interleave, and on the disk before it
// returns. A file whose last byte is character 26 gets the line in place of that 26. The line
// is whole or absent: a short or failed write cuts the file back to what it was, and false is
// returned. The file is created only when it does not exist: one that exists but cannot be
// opened (read-only) is never emptied, and the line is lost (false).
bool AppendTextLine(std::string_view name, std::string_view line);
// The same, telling `before_write` where the line will begin (with the file's lock held, just
// before it is written), so that a journal can note it first; when `before_write` gives false
// nothing is written and the result is false.
bool AppendTextLine(std::string_view name, std::string_view line,
                    const std::function<bool(std::uint32_t at)>& before_write);
// True when the file holds `line` with its CR LF at byte `at`: a line appended there landed.
bool HasTextLineAt(std::string_view name, std::uint32_t at, std::string_view line);

// The size of the file in bytes, or 0 when it cannot be opened.
std::uint32_t SizeOfFile(std::string_view name);

// SizeOfFile of each of `paths`, the files of one directory looked at together: one look at the
// directory, and one system call for most files (see platform::QuickFileSizes).
std::vector<std::uint32_t> SizesOfFiles(const std::vector<std::string>& paths);

}  // namespace common
