// The fixture of whole-session tests: the built door installed for a small Remote Access tree
// (tests/support/bbs_tree.h), the Bimodem stand-in in Bimodem's place, the scripted caller on the
// other end of the line, and the clock pinned to 7 March 1990 21:45:10 (directory 1467ADA5).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/config_block.h"
#include "tests/support/bbs_tree.h"
#include "tests/support/run_program.h"
#include "tests/support/session.h"
#include "tests/support/test_support.h"

namespace testing_support {

inline const std::string kBuiltPrograms = ULD_BINARY_DIR;
inline constexpr const char* kPinnedTime = "1990-03-07 21:45:10";  // directory 1467ADA5
inline constexpr const char* kStamp = "07-Mar-90 21:45";

// FileDoor's update record for `name` (user `user`) with its two counters.
std::string UpdateRecordOf(std::uint16_t count, std::uint16_t kb,
                           const std::string& name = "Joe Caller", std::uint16_t user = 42);

// `size` bytes of `letter`: what the stand-in delivers for an upload whose name begins with it.
inline std::string Contents(char letter, std::size_t size) {
  return std::string(size, letter);
}

inline bool Has(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

class UldSessionFixture : public ::testing::Test {
 protected:
  UldSessionFixture();

  // How the door is started in node directory `node` (C:\<node>): the drive map, DSZLOG, the
  // pinned clock, and `env` on top.
  ProgramOptions Options(const std::string& node);
  // Installs the door with `block` as `program`.
  void Install();
  // One session in C:\BBS with the caller's `caller_args`.
  SessionRun Run(const std::vector<std::string>& caller_args);
  // Makes C:\<node> a second node directory with the drop files and request list of C:\BBS.
  void AddNode(const std::string& node);

  // The checks every normal end of a session shares.
  static void ExpectNormalEnd(const SessionRun& run);

  ScopedTempDir c;
  ScopedTempDir bin;
  ScopedTempDir scratch;
  BbsTree tree{c.path()};
  common::ConfigBlock block;
  std::string program = bin / "uld";
  std::map<std::string, std::optional<std::string>> env;
};

}  // namespace testing_support
