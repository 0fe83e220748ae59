// The first two steps of a run: set-up and the command line.
#include <cstdio>
#include <string>

#include "common/file_utils.h"
#include "common/text.h"
#include "door/comm/fossil_port.h"
#include "door/door.h"
#include "door/run_lock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace door {
namespace {

// The longest name in the temporary directory, with its backslash, and the directory's own
// name of eight hexadecimal digits.
constexpr std::string_view kLongestWorkFileName = "\\BIMODEM.LOG";
constexpr std::size_t kRunNameLength = 8;

std::string Hex4(std::uint16_t value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", unsigned{value});
  return buf;
}

}  // namespace

void Door::PrepareRun() {
  console_out_ = services_.open_console ? services_.open_console() : nullptr;
  if (!console_out_) Exit(kExitNoConsole);

  RunState& r = run();
  r.UploadDir.Clear();
  r.TempDir.Clear();
  r.LocalMode = true;
  r.AnsiColour = true;
  r.UnwantedFileCount = 0;
  r.ArchiveExtensionCount = 0;
  r.FilesCountMark.Clear();
  r.StartAttr = platform::AttributeAtCursor();
  screen_.Reset(r.StartAttr);

  if (config().BbsType() == 0) EndRun("ULD not installed !!!!");

  platform::DosDate date = clock().Date();
  platform::DosTime time = clock().Time();
  std::uint16_t packed_date = platform::PackDate(date);
  std::uint16_t packed_time = platform::PackTime(time);
  r.StartTime = (std::uint32_t{packed_date} << 16) | packed_time;

  std::string start_dir;
  if (!platform::CurrentDir(start_dir).ok()) {
    EndRun("Current directory is on no DOS drive (see ULD_DRIVE_<letter>)");
  }
  std::string temp_dir(start_dir);
  if (temp_dir.empty() || (temp_dir.back() != '\\' && temp_dir.back() != ':')) temp_dir += '\\';
  temp_dir += Hex4(packed_date) + Hex4(packed_time);
  // Paths are cut at 79 characters: under a start directory that long the work files would
  // share one name (the send list written over BIMODEM.CFG), or the directory itself would be
  // cut. Nothing is created then.
  if (temp_dir.size() + kLongestWorkFileName.size() > common::kMaxPath) {
    EndRun("Start directory too long for the work files (at most " +
           std::to_string(common::kMaxPath - kLongestWorkFileName.size() - kRunNameLength - 1) +
           " characters): " + start_dir);
  }
  r.StartDir = start_dir;

  // The names are kept only once the directory is ours: a directory that already exists
  // belongs to another run, and EndRun must not delete that run's work files.
  if (!platform::MakeDir(temp_dir).ok()) EndRun("Unable to create temporary directory !");
  r.TempDir = temp_dir;
  if (!CreateRunLock(*this)) EndRun("Unable to create temporary directory !");
  r.BimodemLogFile = temp_dir + "\\BIMODEM.LOG";
  r.BimodemCfgCopyFile = temp_dir + "\\BIMODEM.CFG";
  r.SendListFile = temp_dir + "\\BIMODEM.PTH";
  r.BimodemDesFile = temp_dir + "\\BIMODEM.DES";
}

void Door::ReadCommandLine() {
  RunState& r = run();
  if (args_.size() != 3) EndRun("Invalid number of switches supplied");

  std::int32_t value = 0;
  r.ComPortText = common::UpperCase(args_[0]);
  if (!common::ConvertNumber(r.ComPortText, value)) EndRun("Invalid Com-port parameter");
  r.ComPort = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));

  // Switch 1 counts ports from 1, the FOSSIL driver from 0.
  std::int16_t configured = config().FossilPort();
  FossilPortNumber = configured != -1 ? static_cast<std::uint8_t>(configured & 0xFF)
                                      : static_cast<std::uint8_t>((r.ComPort - 1) & 0xFF);
  // The port goes to Bimodem: released here, taken back after the transfer.
  FossilDeinit(*this);

  r.BaudRateText = common::UpperCase(args_[1]);
  if (!common::ConvertNumber(r.BaudRateText, value)) EndRun("Invalid BaudRate parameter");
  r.BaudRate = static_cast<std::uint16_t>(value & 0xFFFF);
  // FileDoor accounts by the rate as given: 115200 must not be logged as 49664.
  r.DszBaudRate = static_cast<std::uint32_t>(value);

  std::string request = std::string(common::Cut(common::UpperCase(args_[2]), common::kMaxPath));
  if (request.empty() || request[0] != '@') EndRun("FD$$$$$$ parameter not ok");
  r.RequestListFile = request.substr(1);
  if (!platform::FileExists(r.RequestListFile)) EndRun("FD$$$$$$.TMP not found");

  // A value beginning with "/" names a host file, used as it is (the DOS view stays for DOS
  // values).
  r.DszLogFile = platform::NameHostPath(
      common::Cut(platform::GetEnv("DSZLOG").value_or(""), common::kMaxPath));
  if (r.DszLogFile.empty()) EndRun("DSZLOG environment string not found");
}

}  // namespace door
