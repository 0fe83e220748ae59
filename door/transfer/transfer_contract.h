// TransferContract: what the door asks of the transfer program it runs, whatever files that
// program takes and leaves. The door prepares the program's files in the run's temporary
// directory, starts it there, and afterwards turns its log into the DSZ-style log and takes the
// descriptions of the caller's uploads from it; the uploads themselves arrive in the temporary
// directory beside the work files. The door holds one contract for the whole run
// (Door::transfer()); door/transfer/bimodem/ is Bimodem's, which uldzm keeps too.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace door {

class Door;

class TransferContract {
 public:
  virtual ~TransferContract() = default;

  // The names of the work files in a run's temporary directory, in the order a run removes
  // them. None of them is ever an upload, and no upload is given one of these names.
  virtual std::span<const std::string_view> WorkFiles() const = 0;

  // PrepareRun, once the temporary directory `temp_dir` (no trailing backslash) is the run's
  // own: the paths of the work files in it. Until then no work file has a path.
  virtual void NameWorkFiles(std::string_view temp_dir) = 0;
  // EndRun: deletes every work file that has a path (results ignored).
  virtual void RemoveWorkFiles() = 0;

  // The steps of the run, in Door::Run's order. Each is a step of its own (its header lists
  // what it reads, sets and writes, and the messages it ends the run with).
  // Before the drop files are read: the program's configuration in the temporary directory;
  // sets UploadDir.
  virtual void PrepareConfiguration(Door& door) = 0;
  // The list of the files FileDoor's request list names, for the program to send.
  virtual void BuildSendList(Door& door) = 0;
  // The program on the caller's line in the temporary directory (or, in local mode, the
  // sysop's shell or a notice). Never ends the run.
  virtual void Launch(Door& door) = 0;
  // After the transfer: the program's log of sent files turned into the DSZ-style log that
  // DszLogFile names. Never ends the run.
  virtual void ConvertLog(Door& door) = 0;

  // The description the caller's side gave the program for the arrival `name` (its name in the
  // temporary directory, upper case), at most 77 characters, control characters made blanks;
  // empty when there is none.
  virtual std::string FindDescription(Door& door, std::string_view name) = 0;

  // While a run finishes the uploads of one that died in `dir` (RecoverStrandedRuns):
  // FindDescription reads that run's descriptions, and EndRun would delete that run's
  // description file, until BackToOwnRun.
  virtual void SwitchToDeadRun(std::string_view dir) = 0;
  virtual void BackToOwnRun() = 0;
};

}  // namespace door
