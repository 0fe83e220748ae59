// Arrivals under names the DOS view cannot show. A transfer program may write any host name into
// the run's temporary directory: longer than 8.3, beginning with a dot, with characters DOS does
// not take, or a second spelling of a name equal but for case. The door lists and places only
// what the DOS view shows, so each such arrival is given a safe 8.3 name first (the rule uldzm
// gives its uploads, common/dos_names.h), in the temporary directory itself, and from then on is
// an arrival like any other. A crash after the rename leaves a plain 8.3 arrival, which the run
// that recovers this one takes as its own: each upload comes through once.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace door {

class Door;

struct DosNamedArrivals {
  // The arrivals renamed: their 8.3 name, and the host name they arrived under.
  std::map<std::string, std::string> received_as;
  // False when a regular file under such a name could not be renamed (it stays for a later run).
  bool complete = true;
};

// Gives every regular file of the run directory `dir` (a DOS path) whose host name is not the
// safe 8.3 name of itself (common::SafeDosName) that name, or the first free OtherDosName of it
// that `reserved` does not hold; nothing held by anything, in any case, is ever replaced. Logs
// "ULD took in NAME, received as SENT" first (SENT escaped, one word). The door's own entries
// (the journal, uldzm's staging directory, the hidden files the door makes) are never touched,
// nor an entry the DOS view shows under a name in `reserved` (the journal's). What is not a
// regular file under a name the DOS view does not show is removed, never followed (a link, a
// pipe, a socket, a device, an empty directory), logged first as "ULD removed SENT from DIR: not
// a regular file"; a directory that holds anything is left and logged.
// Reads: the activity log settings. Writes the activity log.
DosNamedArrivals GiveArrivalsDosNames(Door& door, std::string_view dir,
                                      const std::set<std::string>& reserved);

// True when `name` is an entry the door itself keeps in a run directory: the journal .ULDRUN,
// uldzm's staging directory .ULDZM, a hidden unique file .ULD<8 hex digits> or a DSZ-style log
// being written, .DSZ<8 hex digits>.
bool IsDoorsOwnEntry(std::string_view name);

}  // namespace door
