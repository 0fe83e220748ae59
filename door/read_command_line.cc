#include "door/read_command_line.h"

#include <string>

#include "common/file_utils.h"
#include "common/text.h"
#include "door/activity_log.h"
#include "door/comm/fossil_port.h"
#include "door/door.h"
#include "door/end_run.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/process/environment.h"

namespace door {

void ReadCommandLine(Door& door) {
  RunState& r = door.run();
  const std::vector<std::string>& args = door.args();
  if (args.size() != 3) EndRun(door, "Invalid number of switches supplied");

  std::int32_t value = 0;
  r.ComPortText = common::UpperCase(args[0]);
  if (!common::ConvertNumber(r.ComPortText, value)) EndRun(door, "Invalid Com-port parameter");
  r.ComPort = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));

  // Switch 1 counts ports from 1, the FOSSIL driver from 0.
  std::int16_t configured = door.config().FossilPort();
  r.FossilPortNumber = configured != -1 ? static_cast<std::uint8_t>(configured & 0xFF)
                                        : static_cast<std::uint8_t>((r.ComPort - 1) & 0xFF);
  // A port that cannot be the caller's line ends the run before the caller waits through a
  // transfer on it, naming the setting to fix.
  if (const std::string problem = door.FossilPortProblem(); !problem.empty()) {
    ReportFailure(door, problem);
    EndRun(door, "Fossil not installed");
  }
  // The port goes to Bimodem: released here, taken back after the transfer.
  FossilDeinit(door);

  r.BaudRateText = common::UpperCase(args[1]);
  if (!common::ConvertNumber(r.BaudRateText, value)) EndRun(door, "Invalid BaudRate parameter");
  r.BaudRate = static_cast<std::uint16_t>(value & 0xFFFF);
  // FileDoor accounts by the rate as given: 115200 must not be logged as 49664.
  r.DszBaudRate = static_cast<std::uint32_t>(value);

  std::string request = std::string(common::Cut(common::UpperCase(args[2]), common::kMaxPath));
  if (request.empty() || request[0] != '@') EndRun(door, "FD$$$$$$ parameter not ok");
  r.RequestListFile = request.substr(1);
  if (!platform::FileExists(r.RequestListFile)) EndRun(door, "FD$$$$$$.TMP not found");

  // A value beginning with "/" names a host file, used as it is (the DOS view stays for DOS
  // values).
  r.DszLogFile = platform::NameHostPath(
      common::Cut(platform::GetEnv("DSZLOG").value_or(""), common::kMaxPath));
  if (r.DszLogFile.empty()) EndRun(door, "DSZLOG environment string not found");
}

}  // namespace door
