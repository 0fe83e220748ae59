// Door: one run of the door program. It holds the run state, the installed settings and the
// services the steps use (clock, local console, direct screen, FOSSIL driver, swap-and-exec),
// runs the steps in their fixed order and ends every run through EndRun.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/config_block.h"
#include "common/pstring.h"
#include "door/run_state.h"
#include "door/transfer/expanded_memory.h"
#include "door/transfer/swap_exec.h"
#include "door/transfer/transfer_contract.h"
#include "door/upload/run_journal.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/files/files.h"
#include "platform/line/fossil.h"
#include "platform/memory/arena.h"
#include "platform/memory/vector_table.h"
#include "platform/process/child_program.h"
#include "platform/process/clock.h"
#include "platform/registers.h"

namespace door {

// Exit codes of the door.
enum ExitCode : int {
  kExitNormal = 0,
  kExitSwapFailed = 1,  // the swapped-out image could not be brought back
  kExitFatal = 16,      // EndRun with a message
  kExitNoConsole = 36,  // the standard handles could not be opened
};

// What a run talks to. Tests hand in fakes; the program hands in the host's own.
struct DoorServices {
  platform::Clock* clock = nullptr;
  // Opens the local console; nothing when the standard handles cannot be had.
  std::function<std::unique_ptr<platform::Console>()> open_console;
  // Ends the process with the exit code. Must not return (a test's may throw instead).
  void (*exit)(int code) = nullptr;
  // Gives the FOSSIL driver; called once, on the run's first FOSSIL request. Unset, or a null
  // driver: no FOSSIL driver is loaded, and requests leave the register record as it was.
  std::function<platform::FossilDriver*()> bind_fossil;
  // Why the given FOSSIL port cannot be the caller's line (naming the setting to fix); empty
  // when it can be. Unset: every port can be.
  std::function<std::string(std::uint8_t port)> fossil_port_problem;
  // The local keyboard; null: no key is ever waiting.
  platform::Keyboard* keyboard = nullptr;
  // Pauses the run for the given milliseconds; unset: no pause.
  std::function<void(std::uint16_t milliseconds)> delay;
  // The interrupt vectors, where the expanded memory manager is found; null: no manager.
  platform::VectorTable* vectors = nullptr;
  // Starts Bimodem and the sysop's shell. Must be set for a run that gets that far.
  platform::ChildStarter* children = nullptr;
};

// The run's services and its state. The steps are free functions (one file each, named after
// the step) that take the Door; each step's header lists the RunState fields it reads and sets.
// The transfer program's steps are those of its contract (transfer()).
class Door {
 public:
  // `args` are the command-line switches without the program name.
  Door(const common::ConfigBlock& config, std::vector<std::string> args, DoorServices services);
  // Lets go of the run's temporary directory, should the run not have ended through EndRun.
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // The whole run, step by step; ends through EndRun and never returns.
  [[noreturn]] void Run();

  RunState& run() { return *run_; }
  const RunState& run() const { return *run_; }
  // The transfer program's file contract, the same for the whole run.
  TransferContract& transfer() { return *transfer_; }
  const common::ConfigBlock& config() const { return config_; }
  // The command-line switches, without the program name.
  const std::vector<std::string>& args() const { return args_; }
  platform::Clock& clock() { return *services_.clock; }
  // Opens the local console through the console service. False when the standard handles
  // cannot be had; the console stays closed then.
  bool OpenConsole();
  // The local console; only once OpenConsole has succeeded.
  platform::Console& console() { return *console_out_; }
  // The local console, or null before OpenConsole or when it failed.
  platform::Console* console_if_open() { return console_out_.get(); }
  platform::Screen& screen() { return screen_; }
  // The local keyboard, or null when there is none.
  platform::Keyboard* keyboard() { return services_.keyboard; }
  // Pauses the run (through the delay service).
  void Pause(std::uint16_t milliseconds);
  // The run's lock file in its temporary directory, held for the whole run (see run_lock.h).
  platform::DosFile& run_lock() { return run_lock_; }
  // The run's journal, written into that file (see door/upload/run_journal.h).
  RunJournal& journal() { return journal_; }
  // Starts child programs (the plain program start).
  platform::ChildStarter& children() { return *services_.children; }
  // Runs `command_line` (program, blank, command tail) through SwapExec, with the door's image
  // swapped out to expanded memory or a hidden file in SwapPath; SwapExec's result.
  // DosError::kNotEnoughMemory when there is no image to swap (and so no room for the child).
  std::uint8_t RunSwappedOut(std::string_view command_line);
  // Free memory of the door's image in bytes, for the log.
  std::uint32_t FreeMemory() const;

  // The FOSSIL call routine: hands the run's FossilRegisters to the driver, which writes its
  // answer back into them. Bound to the driver on the first call of the run.
  void CallFossil();
  // Why the run's FOSSIL port cannot be the caller's line; empty when it can be (or nothing
  // can tell).
  std::string FossilPortProblem() const;

  // Ends the process with `code` through the exit service; never returns.
  [[noreturn]] void Exit(int code);

 private:
  const common::ConfigBlock& config_;
  std::vector<std::string> args_;
  DoorServices services_;
  // The door's image: the run data lives in it, so that swapping can write it out and release
  // its memory while Bimodem runs. The run data is on the heap only when no arena can be had.
  std::unique_ptr<platform::Arena> arena_;
  std::unique_ptr<RunState> heap_run_;
  RunState* run_ = nullptr;
  // Keeps its run data in the image too, after RunState.
  std::unique_ptr<TransferContract> transfer_;
  ExpandedMemory ems_;
  SwapContext swap_;
  std::unique_ptr<platform::Console> console_out_;
  platform::Screen screen_;
  platform::DosFile run_lock_;
  RunJournal journal_{run_lock_};
  bool fossil_bound_ = false;
  platform::FossilDriver* fossil_ = nullptr;
};

}  // namespace door
