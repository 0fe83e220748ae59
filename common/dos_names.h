// The names under which a caller's uploads are stored: always one plain 8.3 DOS name in the
// upload directory, whatever name the caller's program sent. uldzm gives them, and the door
// gives them again to uploads it takes in from a staging directory that uldzm left.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The 8.3 name for a file the caller sent as `sent`: only its last component counts (a path,
// "../" among it, is dropped); a valid 8.3 name is kept, upper-cased; anything else is made one
// (characters DOS does not take left out, the stem cut to 8 and the last extension to 3, "UPLOAD"
// for a stem with nothing left); a DOS device name (CON, NUL, COM1 ...) gets a "_" after it.
std::string SafeDosName(std::string_view sent);

// The `n`-th other name for the 8.3 name `name` (n from 1): the stem cut so that "~n" fits in 8,
// the extension kept. "README.TXT", 2 gives "README~2.TXT"; "LONGNAME.ZIP", 12 "LONGN~12.ZIP".
std::string OtherDosName(std::string_view name, unsigned n);

}  // namespace common
