// The banner that greets the caller after the transfer.
#pragma once

namespace door {

class Door;

// The four-line box that greets the caller (and the local screen) after the transfer.
// Reads: ClearScreenText, AnsiColour, LocalMode (the caller's text goes to the console too).
// Sets: nothing; writes to the caller and the console.
void ShowBanner(Door& door);

}  // namespace door
