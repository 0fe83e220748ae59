// BimodemContract: Bimodem's file contract, the one the door holds (uldzm, installed in
// Bimodem's place, keeps it too). Its work files are BIMODEM.CFG (the private configuration,
// door/transfer/bimodem/prepare_bimodem_config.h), BIMODEM.PTH (the send list,
// build_send_list.h), BIMODEM.LOG (the transfer log, convert_transfer_log.h) and BIMODEM.DES
// (the descriptions, find_bimodem_description.h); the program is started with Bimodem's command
// tail (launch_bimodem.h). Their layouts are shared with uldzm through common/bimodem_files.h.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/pstring.h"
#include "door/transfer/bimodem/bimodem_work_files.h"
#include "door/transfer/transfer_contract.h"

namespace platform {
class Arena;
}

namespace door {

class BimodemContract : public TransferContract {
 public:
  // The work files' paths live in `image` (the door's image, beside RunState), or on the heap
  // when there is none or it is full.
  explicit BimodemContract(platform::Arena* image);

  // The run's work files (their paths empty until NameWorkFiles).
  const BimodemWorkFiles& files() const { return *files_; }

  std::span<const std::string_view> WorkFiles() const override;
  // BimodemLogFile, SendListFile, BimodemCfgCopyFile and BimodemDesFile: `temp_dir`, a
  // backslash and the file's name.
  void NameWorkFiles(std::string_view temp_dir) override;
  // In the order BimodemLogFile, SendListFile, BimodemCfgCopyFile, BimodemDesFile.
  void RemoveWorkFiles() override;
  void PrepareConfiguration(Door& door) override;
  void BuildSendList(Door& door) override;
  void Launch(Door& door) override;
  void ConvertLog(Door& door) override;
  std::string FindDescription(Door& door, std::string_view name) override;
  // BimodemDesFile is the dead run's BIMODEM.DES, then this run's again.
  void SwitchToDeadRun(std::string_view dir) override;
  void BackToOwnRun() override;

 private:
  std::unique_ptr<BimodemWorkFiles> heap_files_;
  BimodemWorkFiles* files_ = nullptr;
  // This run's BimodemDesFile while a dead run's is in its place.
  common::PString<79> own_des_file_;
};

}  // namespace door
