#include "door/door.h"

#include <cstdlib>

#include "door/activity_log.h"
#include "door/bbs/read_dor_info.h"
#include "door/bbs/read_exit_info.h"
#include "door/bbs/read_file_door_control.h"
#include "door/comm/start_fossil_port.h"
#include "door/end_run.h"
#include "door/prepare_run.h"
#include "door/read_command_line.h"
#include "door/run_lock.h"
#include "door/transfer/bimodem/bimodem_contract.h"
#include "door/transfer/show_banner.h"
#include "door/upload/process_uploads.h"
#include "door/upload/recover_stranded_runs.h"
#include "door/upload/take_in_staged.h"
#include "platform/dos_error.h"
#include "platform/files/files.h"
#include "platform/process/signals.h"

namespace door {
namespace {

// The door's image: the run data and room to spare.
constexpr std::size_t kImageSize = 64 * 1024;

}  // namespace

Door::Door(const common::ConfigBlock& config, std::vector<std::string> args, DoorServices services)
    : config_(config),
      args_(std::move(args)),
      services_(std::move(services)),
      arena_(platform::Arena::Create(kImageSize)) {
  if (arena_) run_ = arena_->New<RunState>();
  if (run_ == nullptr) {
    heap_run_ = std::make_unique<RunState>();
    run_ = heap_run_.get();
  }
  // The transfer program's contract: Bimodem's.
  transfer_ = std::make_unique<BimodemContract>(arena_.get());
  // The screen waits (the local-mode notice) through the run's delay service.
  screen_.SetDelayFunction(services_.delay);
  ems_.vectors = services_.vectors;
  swap_.arena = arena_.get();
  swap_.ems = &ems_;
  swap_.SwapDir = config_.SwapPath();
  swap_.children = services_.children;
  swap_.write_stdout = [this](std::string_view text) {
    if (console_out_) console_out_->Write(text);
  };
  swap_.exit = [this](int code) { Exit(code); };
}

Door::~Door() {
  if (run_ != nullptr && !run_->TempDir.empty()) platform::ReleaseDirectory(run_->TempDir);
}

void Door::Run() {
  // The layers: expanded memory (swap-and-exec is ready since construction).
  DetectEms(ems_);

  PrepareRun(*this);
  ReadCommandLine(*this);
  ReadFileDoorControl(*this);
  transfer_->PrepareConfiguration(*this);
  ReadExitInfo(*this);
  ReadDorInfo(*this);
  // From here on the temporary directory can hold uploads: a run that dies leaves in it what a
  // later run needs to take them in.
  RecordRunCaller(*this);
  transfer_->BuildSendList(*this);
  transfer_->Launch(*this);
  // A transfer program that died (killed, out of memory) may have left whole uploads in its
  // staging directory: they become arrivals like any other.
  TakeInStagedUploads(*this, run().TempDir.view());
  StartFossilPort(*this);
  ShowBanner(*this);
  transfer_->ConvertLog(*this);
  ProcessUploads(*this);
  RecoverStrandedRuns(*this);
  if (platform::StopSignalled()) {
    LogActivity(*this, "Run stopped by signal " + std::string(platform::StopSignalName()) +
                           ": uploads taken in without asking the caller");
  }
  EndRun(*this, "");
}

bool Door::OpenConsole() {
  console_out_ = services_.open_console ? services_.open_console() : nullptr;
  return console_out_ != nullptr;
}

std::uint8_t Door::RunSwappedOut(std::string_view command_line) {
  // Without an image to swap there is no room for the child either.
  if (swap_.arena == nullptr || swap_.children == nullptr) {
    return static_cast<std::uint8_t>(platform::DosError::kNotEnoughMemory);
  }
  return SwapExec(swap_, command_line);
}

void Door::CallFossil() {
  if (!fossil_bound_) {
    fossil_bound_ = true;
    fossil_ = services_.bind_fossil ? services_.bind_fossil() : nullptr;
  }
  if (fossil_) fossil_->Call(run().FossilRegisters);
}

std::string Door::FossilPortProblem() const {
  if (!services_.fossil_port_problem) return {};
  return services_.fossil_port_problem(run().FossilPortNumber);
}

std::uint32_t Door::FreeMemory() const {
  if (!arena_) return 0;
  return static_cast<std::uint32_t>(arena_->capacity() - arena_->used());
}

void Door::Pause(std::uint16_t milliseconds) {
  if (services_.delay) services_.delay(milliseconds);
}

void Door::Exit(int code) {
  services_.exit(code);
  std::abort();  // an exit service that returns is a programming error
}

}  // namespace door
