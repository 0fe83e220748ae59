/*
 * Keeps the paths of the four work files and hands them to the free functions that write the
 * configuration, build the send list, convert the log and look up descriptions. The paths are
 * empty until NameWorkFiles sets them, so it must run before those steps. RemoveWorkFiles skips
 * empty paths, and thus deletes nothing before then. SwitchToDeadRun and BackToOwnRun swap the
 * description path alone.
 */
#include "door/transfer/bimodem/bimodem_contract.h"

#include "common/bimodem_files.h"
#include "common/file_utils.h"
#include "door/transfer/bimodem/build_send_list.h"
#include "door/transfer/bimodem/convert_transfer_log.h"
#include "door/transfer/bimodem/find_bimodem_description.h"
#include "door/transfer/bimodem/launch_bimodem.h"
#include "door/transfer/bimodem/prepare_bimodem_config.h"
#include "platform/files/paths.h"
#include "platform/memory/arena.h"

namespace door {

BimodemContract::BimodemContract(platform::Arena* image) {
  if (image != nullptr) files_ = image->New<BimodemWorkFiles>();
  // Reached with null both without an image and when New gives none; heap_files_ owns the record
  // just in this case.
  if (files_ == nullptr) {
    heap_files_ = std::make_unique<BimodemWorkFiles>();
    files_ = heap_files_.get();
  }
}

std::span<const std::string_view> BimodemContract::WorkFiles() const {
  return common::kBimodemWorkFiles;
}

void BimodemContract::NameWorkFiles(std::string_view temp_dir) {
  const std::string dir = std::string(temp_dir) + "\\";
  files_->BimodemLogFile = dir + std::string(common::kBimodemLogName);
  files_->BimodemCfgCopyFile = dir + std::string(common::kBimodemConfigName);
  files_->SendListFile = dir + std::string(common::kSendListName);
  files_->BimodemDesFile = dir + std::string(common::kBimodemDesName);
}

void BimodemContract::RemoveWorkFiles() {
  for (const auto* path : {&files_->BimodemLogFile, &files_->SendListFile,
                           &files_->BimodemCfgCopyFile, &files_->BimodemDesFile}) {
    if (!path->empty()) common::DeleteFile(*path);
  }
}

void BimodemContract::PrepareConfiguration(Door& door) {
  PrepareBimodemConfig(door, *files_);
}

void BimodemContract::BuildSendList(Door& door) {
  // The qualifier is needed: unqualified, the member of the same name would hide the free
  // function.
  door::BuildSendList(door, *files_);
}

void BimodemContract::Launch(Door& door) {
  LaunchBimodem(door);
}

void BimodemContract::ConvertLog(Door& door) {
  ConvertTransferLog(door, *files_);
}

std::string BimodemContract::FindDescription(Door& /*door*/, std::string_view name) {
  return FindBimodemDescription(*files_, name);
}

void BimodemContract::SwitchToDeadRun(std::string_view dir) {
  // One path is saved, so a second switch before BackToOwnRun would overwrite this run's own.
  own_des_file_ = files_->BimodemDesFile;
  files_->BimodemDesFile =
      platform::WithTrailingSeparator(dir) + std::string(common::kBimodemDesName);
}

void BimodemContract::BackToOwnRun() {
  files_->BimodemDesFile = own_des_file_;
}

}  // namespace door
