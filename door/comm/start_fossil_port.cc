/*
 * Brings the port up again, checking for a driver before any other request.
 */
#include "door/comm/start_fossil_port.h"

#include "door/comm/caller_console.h"
#include "door/comm/fossil_port.h"
#include "door/door.h"
#include "door/end_run.h"

namespace door {

void StartFossilPort(Door& door) {
  WriteLocalText(door, door.run().ClearScreenText);
  // EndRun never returns, so no later request runs without a driver.
  if (FossilInit(door) == 0) EndRun(door, "Fossil not installed");
  FossilSetRate(door, door.run().BaudRate);
  FossilPurgeInput(door);
  FossilPurgeOutput(door);
  WriteLocalText(door, door.run().ClearScreenText);
}

}  // namespace door
