// A small Remote Access BBS laid out in a host directory that stands for drive C:, with
// everything a whole run of the door reads: the drop files in C:\BBS (the node directory the
// door starts in), FileDoor's request list and control file, Bimodem's configuration and
// program, a file area with its FILES.BBS, and the upload directory C:\UP\.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/config_block.h"

namespace testing_support {

struct Caller {
  std::uint16_t baud = 2400;  // 0: the caller sits at the console
  std::string name = "Joe Caller";
  std::string city = "Springfield";
  bool ansi = true;
  std::uint16_t time_limit = 60;
  std::uint16_t user_number = 42;
  std::uint16_t kilobytes = 1000;  // the byte limit, in kilobytes
  std::uint16_t time_left = 45;
};

class BbsTree {
 public:
  // Lays the tree out under `host_root` (which must exist): C:\BBS, C:\QUICKBBS, C:\PROTOCOL,
  // C:\FILES (A.ZIP and B.ARJ with their FILES.BBS lines), C:\UP.
  explicit BbsTree(std::string host_root);

  // The settings that fit the tree: Remote Access, no swapping, the paths of the tree.
  common::ConfigBlock Config() const;

  // Writes the drop files for `caller`.
  void WriteDropFiles(const Caller& caller) const;
  // Writes FileDoor's request list C:\BBS\FD$$$$$$.TMP with these DOS paths.
  void WriteRequestList(const std::vector<std::string>& paths) const;
  // Writes FileDoor's control file.
  void WriteFileDoorControl(const std::string& text) const;
  // Writes Bimodem's configuration (655 bytes) with its upload directory.
  void WriteBimodemConfig(const std::string& upload_dir = "C:\\UP") const;

  // Puts the built transfer-program stand-in (tools/bimodem_standin) in Bimodem's place,
  // C:\PROTOCOL\BIMODEM.COM, so that the door runs it with its own command line.
  void InstallStandin(const std::string& built_standin) const;

  // The host path of `relative` under the tree's root ("BBS/ULD.LOG").
  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// Copies the built door program `built_uld` to `host_program` with `block` patched in at its
// marker, as the installer would. False when the marker is not found exactly once.
bool InstallDoor(const std::string& built_uld, const common::ConfigBlock& block,
                 const std::string& host_program);

}  // namespace testing_support
