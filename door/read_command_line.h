// The run's second step: the three switches FileDoor passes and the DSZLOG environment string.
#pragma once

namespace door {

class Door;

// Checks the three switches (com port, baud rate, "@" and the request list), derives the FOSSIL
// port and releases it for Bimodem, finds the request list and DSZLOG.
// Reads: the switches, the installed FossilPort, the environment's DSZLOG.
// Sets: ComPortText, ComPort, FossilPortNumber, BaudRateText, BaudRate, DszBaudRate,
// RequestListFile, DszLogFile.
// Ends the run with the message of the first switch or value that is not right; with "Fossil
// not installed" when the port cannot be the caller's line (the reason, naming the setting to
// fix, is reported first).
void ReadCommandLine(Door& door);

}  // namespace door
