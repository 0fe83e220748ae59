// The FOSSIL port taken back from Bimodem after the transfer.
#pragma once

namespace door {

class Door;

// Takes the port back after the transfer: clears the local screen, initialises the port (no
// driver ends the run with "Fossil not installed"), sets the rate of the second switch (when it
// has a line code), purges input and output, and clears the local screen again.
// Reads: ClearScreenText, BaudRate, FossilPortNumber (every request).
// Sets: FossilRegisters (the requests' answers).
// Ends the run with "Fossil not installed".
void StartFossilPort(Door& door);

}  // namespace door
