#include "door/door.h"

#include <cstdlib>

#include "door/bbs/drop_files.h"
#include "door/bbs/filedoor_control.h"
#include "door/bbs/send_list.h"
#include "door/comm/fossil_port.h"
#include "door/run_lock.h"
#include "door/transfer/bimodem_config.h"
#include "door/transfer/launch.h"
#include "door/transfer/transfer_log.h"
#include "door/upload/recovery.h"
#include "door/upload/uploads.h"
#include "platform/signals.h"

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

void Door::Run() {
  // The layers: expanded memory (swap-and-exec is ready since construction).
  DetectEms(ems_);

  PrepareRun();
  ReadCommandLine();
  ReadFileDoorControl(*this);
  PrepareBimodemConfig(*this);
  ReadExitInfo(*this);
  ReadDorInfo(*this);
  // From here on the temporary directory can hold uploads: a run that dies leaves in it what a
  // later run needs to take them in.
  RecordRunCaller(*this);
  BuildSendList(*this);
  LaunchBimodem(*this);
  StartFossilPort(*this);
  ShowBanner(*this);
  ConvertTransferLog(*this);
  ProcessUploads(*this);
  RecoverStrandedRuns(*this);
  if (platform::StopSignalled()) {
    LogActivity("Run stopped by signal " + std::string(platform::StopSignalName()) +
                ": uploads taken in without asking the caller");
  }
  EndRun("");
}

std::uint8_t Door::SwapExec(std::string_view command_line) {
  // Without an image to swap there is no room for the child either.
  if (swap_.arena == nullptr || swap_.children == nullptr) return 8;
  return door::SwapExec(swap_, command_line);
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
