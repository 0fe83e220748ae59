// The local keyboard as the PC BIOS reports it: one byte a key, with cursor and function keys
// as 0 followed by their PC scan code.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// Second codes of the extended keys (after a 0).
enum ScanCode : std::uint8_t {
  kScanShiftTab = 0x0F,
  kScanF1 = 0x3B,  // F2 .. F10 follow: 3Ch .. 44h
  kScanF10 = 0x44,
  kScanHome = 0x47,
  kScanUp = 0x48,
  kScanPageUp = 0x49,
  kScanLeft = 0x4B,
  kScanRight = 0x4D,
  kScanEnd = 0x4F,
  kScanDown = 0x50,
  kScanPageDown = 0x51,
  kScanInsert = 0x52,
  kScanDelete = 0x53,
  kScanF11 = 0x85,
  kScanF12 = 0x86,
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key is waiting. Never waits for one.
  virtual bool KeyPressed() = 0;
  // The next key, waiting for one when none is there. When the input has ended (standard input
  // closed or read to its end) and no key is left, it answers 27 (Esc) at once, so that a
  // dialogue waiting for a key can be left.
  virtual std::uint8_t ReadKey() = 0;
};

// The keyboard on standard input. When standard input is a terminal it is put into raw mode
// on the first call, and the mode found then is restored when the program exits (exit() in any
// form). Signals do not end the program here: the door turns SIGHUP, SIGTERM and SIGINT into its
// normal end (platform/process/signals.h), the installer restores the terminal before they end it
// (GuardTerminalOnSignals). The terminal's Backspace (127) arrives as the PC Backspace 8, Esc
// alone as 27, Ctrl-C as 3; cursor and function keys as 0 and scan code.
Keyboard& HostKeyboard();

// A keyboard reading host descriptor `handle`, decoded as HostKeyboard decodes standard input.
// Leaves the terminal modes alone; the descriptor stays the caller's.
std::unique_ptr<Keyboard> OpenKeyboardOnHandle(int handle);

// Puts the terminal of standard input back into the mode it had before raw mode (before a
// child program runs, and on the way out). Safe in a signal handler; does nothing when raw mode
// is not on.
void RestoreTerminal();
// Raw mode again after RestoreTerminal, once the child program has returned. Does nothing when
// standard input is not a terminal or HostKeyboard was never used.
void ResumeRawMode();

}  // namespace platform
