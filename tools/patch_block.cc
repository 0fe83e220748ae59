// Installs the door without the installer's dialogue, for the demo and for scripts: copies the
// built program and writes a configuration block into the copy at its marker, the factory
// values changed by the settings given.
//
//   patch_block SOURCE DEST [Setting=value]...
//     Settings: BbsType (1 QuickBBS, 2 Remote Access), QuickBbsPath, SwapPath, FileDoorUpdFile,
//     FileDoorCfgFile, IncludeFile, BimodemProgram, BimodemCfgFile, FossilPort, LocalShell (Y/N),
//     VerifyFiles (Y/N), UserInfoMode (F/C/N).
// Exit code 0 when DEST is written; 1 with a message when the marker is not found exactly once
// or a file cannot be read or written; 64 for a bad setting.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/config_block.h"

namespace {

bool Apply(common::ConfigBlock& block, const std::string& setting) {
  const std::size_t eq = setting.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = setting.substr(0, eq);
  const std::string value = setting.substr(eq + 1);
  const char first = value.empty() ? ' ' : value[0];
  if (key == "BbsType") {
    block.SetBbsType(static_cast<std::uint8_t>(std::atoi(value.c_str())));
  } else if (key == "QuickBbsPath") {
    block.SetQuickBbsPath(value);
  } else if (key == "SwapPath") {
    block.SetSwapPath(value);
  } else if (key == "FileDoorUpdFile") {
    block.SetFileDoorUpdFile(value);
  } else if (key == "FileDoorCfgFile") {
    block.SetFileDoorCfgFile(value);
  } else if (key == "IncludeFile") {
    block.SetIncludeFile(value);
  } else if (key == "BimodemProgram") {
    block.SetBimodemProgram(value);
  } else if (key == "BimodemCfgFile") {
    block.SetBimodemCfgFile(value);
  } else if (key == "FossilPort") {
    block.SetFossilPort(static_cast<std::int16_t>(std::atoi(value.c_str())));
  } else if (key == "LocalShell") {
    block.SetLocalShell(first == 'Y' || first == 'y');
  } else if (key == "VerifyFiles") {
    block.SetVerifyFiles(first == 'Y' || first == 'y' ? 'Y' : 'N');
  } else if (key == "UserInfoMode") {
    block.SetUserInfoMode(first);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: patch_block SOURCE DEST [Setting=value]...\n");
    return 64;
  }
  common::ConfigBlock block = common::ConfigBlock::Factory();
  for (int i = 3; i < argc; ++i) {
    if (!Apply(block, argv[i])) {
      std::fprintf(stderr, "patch_block: unknown setting %s\n", argv[i]);
      return 64;
    }
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "patch_block: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream all;
  all << in.rdbuf();
  std::string image = all.str();
  const auto marker = common::ConfigMarker();
  const std::string needle(marker.begin(), marker.end());
  const std::size_t at = image.find(needle);
  if (at == std::string::npos || image.find(needle, at + 1) != std::string::npos) {
    std::fprintf(stderr, "patch_block: the marker is not in %s exactly once\n", argv[1]);
    return 1;
  }
  const auto& bytes = block.bytes();
  image.replace(at, bytes.size(), std::string(bytes.begin(), bytes.end()));
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!out || !(out << image) || !out.flush()) {
    std::fprintf(stderr, "patch_block: cannot write %s\n", argv[2]);
    return 1;
  }
  out.close();
  ::chmod(argv[2], 0755);
  return 0;
}
