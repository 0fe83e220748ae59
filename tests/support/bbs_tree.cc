/*
 * Lays out the host files that a run of the door reads, as fixed-offset binary records and CRLF
 * text, and patches settings into a copy of the door program. The constructor makes the
 * directories and fills every file with defaults; a test then calls the Write methods again for
 * the inputs it wants different. The object keeps nothing but the root path, so the state lives on
 * disk and the methods can be const.
 */
#include "tests/support/bbs_tree.h"

#include "tests/support/test_support.h"

namespace testing_support {
namespace {

// Stores the low byte first whatever the host's byte order: 2400 (0x0960) becomes 60 09. Both
// bytes must already lie inside the record.
void Put16(std::string& rec, std::size_t at, std::uint16_t v) {
  rec[at] = static_cast<char>(v & 0xFF);
  rec[at + 1] = static_cast<char>(v >> 8);
}

// Writes a length byte and then the characters: "Joe Caller" at 241 puts 10 at 241 and the letters
// at 242 to 251. Replacing exactly as many characters as the text has keeps all later offsets in
// place. The text must fit before the next field, so a name has room for 35 characters before the
// city at 277.
void PutCounted(std::string& rec, std::size_t at, const std::string& text) {
  rec[at] = static_cast<char>(text.size());
  rec.replace(at + 1, text.size(), text);
}

}  // namespace

BbsTree::BbsTree(std::string host_root) : root_(std::move(host_root)) {
  for (const char* dir : {"BBS", "QUICKBBS", "PROTOCOL", "FILES", "UP"}) MakeHostDir(Host(dir));
  WriteHostFile(Host("FILES/A.ZIP"), std::string(3000, 'a'));
  WriteHostFile(Host("FILES/B.ARJ"), std::string(5000, 'b'));
  // One line has a bracketed number and the other has none, so a reader meets both forms.
  WriteHostFile(Host("FILES/FILES.BBS"),
                "A.ZIP        [3] The first archive of the area\r\n"
                "B.ARJ        The second one, packed with ARJ\r\n");
  WriteHostFile(Host("PROTOCOL/BIMODEM.COM"), "stand-in\n");
  WriteBimodemConfig();
  WriteDropFiles(Caller());
  WriteRequestList({"C:\\FILES\\A.ZIP"});
}

common::ConfigBlock BbsTree::Config() const {
  common::ConfigBlock block = common::ConfigBlock::Factory();
  block.SetBbsType(2);
  block.SetQuickBbsPath("");
  block.SetSwapPath("");
  block.SetFileDoorUpdFile("C:\\QUICKBBS\\FILEDOOR.UPD");
  block.SetFileDoorCfgFile("C:\\QUICKBBS\\FILEDOOR.CFG");
  block.SetBimodemProgram("C:\\PROTOCOL\\BIMODEM.COM");
  block.SetBimodemCfgFile("C:\\PROTOCOL\\BIMODEM.CFG");
  return block;
}

void BbsTree::WriteDropFiles(const Caller& caller) const {
  std::string rec(476, '\0');  // the Remote Access record
  Put16(rec, 0, caller.baud);
  PutCounted(rec, 241, caller.name);
  PutCounted(rec, 277, caller.city);
  // Only bit 3 of this byte carries the ANSI setting; the other bits stay 0.
  rec[360] = static_cast<char>(caller.ansi ? 0x08 : 0x00);
  Put16(rec, 435, caller.time_limit);
  Put16(rec, 445, caller.user_number);
  Put16(rec, 451, caller.kilobytes);
  WriteHostFile(Host("BBS/EXITINFO.BBS"), rec);

  std::string dorinfo;
  // Eleven fixed lines, with the minutes left added as the twelfth. Of the Caller only time_left
  // reaches this file, so another name or city shows up in EXITINFO.BBS alone.
  const char* lines[11] = {"THE BBS", "SYSOP",       "NAME", "COM1", "2400 BAUD,N,8,1", "0", "JOE",
                           "CALLER",  "SPRINGFIELD", "1",    "10"};
  for (const char* line : lines) dorinfo += std::string(line) + "\r\n";
  dorinfo += std::to_string(caller.time_left) + "\r\n";
  WriteHostFile(Host("BBS/DORINFO1.DEF"), dorinfo);
}

void BbsTree::WriteRequestList(const std::vector<std::string>& paths) const {
  std::string list;
  for (const auto& p : paths) list += p + "\r\n";
  WriteHostFile(Host("BBS/FD$$$$$$.TMP"), list);
}

void BbsTree::WriteFileDoorControl(const std::string& text) const {
  WriteHostFile(Host("QUICKBBS/FILEDOOR.CFG"), text);
}

void BbsTree::WriteBimodemConfig(const std::string& upload_dir) const {
  std::string cfg(655, '\0');
  // "C:\UP" fills offsets 121 to 125, and the zero fill from 126 on ends it. The length stays 655
  // as long as the path fits.
  cfg.replace(121, upload_dir.size(), upload_dir);
  WriteHostFile(Host("PROTOCOL/BIMODEM.CFG"), cfg);
}

void BbsTree::InstallStandin(const std::string& built_standin) const {
  const std::string program = Host("PROTOCOL/BIMODEM.COM");
  WriteHostFile(program, ReadHostFile(built_standin));
  SetHostMode(program, 0755);
}

bool InstallDoor(const std::string& built_uld, const common::ConfigBlock& block,
                 const std::string& host_program) {
  std::string image = ReadHostFile(built_uld);
  const auto marker = common::ConfigMarker();
  const std::string needle(marker.begin(), marker.end());
  const std::size_t at = image.find(needle);
  // The first test must come first: at + 1 would wrap to 0 for npos. A missing or repeated marker
  // returns before anything is written.
  if (at == std::string::npos || image.find(needle, at + 1) != std::string::npos) return false;
  const auto& bytes = block.bytes();
  // The block overwrites the marker and the bytes after it, so the image keeps its length and
  // later offsets, provided that a whole block's room follows the marker.
  image.replace(at, bytes.size(), std::string(bytes.begin(), bytes.end()));
  WriteHostFile(host_program, image);
  SetHostMode(host_program, 0755);
  return true;
}

}  // namespace testing_support
