// ConfigBlock: the door's 575 bytes of installation settings, stored inside the program file
// `uld` behind its nine-byte marker and rewritten in place by the installer. The byte layout is
// the contract between the two programs; fields are read and written byte by byte at their
// offsets, numbers little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common {

inline constexpr std::size_t kConfigBlockSize = 575;
inline constexpr std::size_t kConfigMarkerSize = 9;
// Every text field: a count byte and up to 79 characters.
inline constexpr std::size_t kConfigTextSize = 80;
inline constexpr std::size_t kConfigTextMax = 79;

// Offsets of the fields, from the marker's count byte.
enum ConfigOffset : std::size_t {
  kOffsetMarker = 0,
  kOffsetBbsType = 9,
  kOffsetQuickBbsPath = 10,
  kOffsetSwapPath = 90,
  kOffsetFileDoorUpdFile = 170,
  kOffsetFileDoorCfgFile = 250,
  kOffsetIncludeFile = 330,
  kOffsetBimodemProgram = 410,
  kOffsetBimodemCfgFile = 490,
  kOffsetFossilPort = 570,
  kOffsetLocalShell = 572,
  kOffsetVerifyFiles = 573,
  kOffsetUserInfoMode = 574,
};

// BbsType values.
enum class BbsKind : std::uint8_t { kNotInstalled = 0, kQuickBbs = 1, kRemoteAccess = 2 };

using ConfigMarkerBytes = std::array<std::uint8_t, kConfigMarkerSize>;

// ConfigMarker: count byte 8 followed by the eight characters DIRAVUZI.
constexpr ConfigMarkerBytes ConfigMarker() {
  return {8, 'D', 'I', 'R', 'A', 'V', 'U', 'Z', 'I'};
}

class ConfigBlock {
 public:
  using Bytes = std::array<std::uint8_t, kConfigBlockSize>;

  // A block of zeros behind the marker; Factory() gives the values the door is built with.
  constexpr ConfigBlock() : bytes_{} {
    ConfigMarkerBytes marker = ConfigMarker();
    for (std::size_t i = 0; i < kConfigMarkerSize; ++i) bytes_[kOffsetMarker + i] = marker[i];
  }

  // The factory settings: not installed, QuickBBS paths under C:\QUICKBBS\, swapping to C:\,
  // no include file, Bimodem under C:\PROTOCOL\, FOSSIL port from the first switch, local shell
  // on, verify Y, full user information.
  static constexpr ConfigBlock Factory() {
    ConfigBlock block;
    block.SetBbsType(0);
    block.SetQuickBbsPath("C:\\QUICKBBS\\");
    block.SetSwapPath("C:\\");
    block.SetFileDoorUpdFile("C:\\QUICKBBS\\FILEDOOR.UPD");
    block.SetFileDoorCfgFile("C:\\QUICKBBS\\FILEDOOR.CFG");
    block.SetIncludeFile("");
    block.SetBimodemProgram("C:\\PROTOCOL\\BIMODEM.COM");
    block.SetBimodemCfgFile("C:\\PROTOCOL\\BIMODEM.CFG");
    block.SetFossilPort(-1);
    block.SetLocalShell(true);
    block.SetVerifyFiles('Y');
    block.SetUserInfoMode('F');
    return block;
  }

  // A block holding exactly `bytes` (marker included, taken as it is).
  static constexpr ConfigBlock FromBytes(const Bytes& bytes) { return ConfigBlock(bytes); }

  constexpr const Bytes& bytes() const { return bytes_; }

  // 0 = not installed, 1 = QuickBBS, 2 = Remote Access.
  constexpr std::uint8_t BbsType() const { return bytes_[kOffsetBbsType]; }
  std::string QuickBbsPath() const { return Text(kOffsetQuickBbsPath); }
  std::string SwapPath() const { return Text(kOffsetSwapPath); }
  std::string FileDoorUpdFile() const { return Text(kOffsetFileDoorUpdFile); }
  std::string FileDoorCfgFile() const { return Text(kOffsetFileDoorCfgFile); }
  std::string IncludeFile() const { return Text(kOffsetIncludeFile); }
  std::string BimodemProgram() const { return Text(kOffsetBimodemProgram); }
  std::string BimodemCfgFile() const { return Text(kOffsetBimodemCfgFile); }
  // -1 = derive the FOSSIL port from the first switch; else the FOSSIL port itself.
  constexpr std::int16_t FossilPort() const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(
        bytes_[kOffsetFossilPort] | (bytes_[kOffsetFossilPort + 1] << 8)));
  }
  // A truth byte: 0 = no, any other value = yes.
  constexpr bool LocalShell() const { return bytes_[kOffsetLocalShell] != 0; }
  constexpr char VerifyFiles() const { return static_cast<char>(bytes_[kOffsetVerifyFiles]); }
  constexpr char UserInfoMode() const { return static_cast<char>(bytes_[kOffsetUserInfoMode]); }

  constexpr void SetBbsType(std::uint8_t type) { bytes_[kOffsetBbsType] = type; }
  constexpr void SetQuickBbsPath(std::string_view s) { SetText(kOffsetQuickBbsPath, s); }
  constexpr void SetSwapPath(std::string_view s) { SetText(kOffsetSwapPath, s); }
  constexpr void SetFileDoorUpdFile(std::string_view s) { SetText(kOffsetFileDoorUpdFile, s); }
  constexpr void SetFileDoorCfgFile(std::string_view s) { SetText(kOffsetFileDoorCfgFile, s); }
  constexpr void SetIncludeFile(std::string_view s) { SetText(kOffsetIncludeFile, s); }
  constexpr void SetBimodemProgram(std::string_view s) { SetText(kOffsetBimodemProgram, s); }
  constexpr void SetBimodemCfgFile(std::string_view s) { SetText(kOffsetBimodemCfgFile, s); }
  constexpr void SetFossilPort(std::int16_t port) {
    auto bits = static_cast<std::uint16_t>(port);
    bytes_[kOffsetFossilPort] = static_cast<std::uint8_t>(bits & 0xFF);
    bytes_[kOffsetFossilPort + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
  // Stored as 1 (yes) or 0 (no).
  constexpr void SetLocalShell(bool yes) { bytes_[kOffsetLocalShell] = yes ? 1 : 0; }
  constexpr void SetVerifyFiles(char c) {
    bytes_[kOffsetVerifyFiles] = static_cast<std::uint8_t>(c);
  }
  constexpr void SetUserInfoMode(char c) {
    bytes_[kOffsetUserInfoMode] = static_cast<std::uint8_t>(c);
  }

 private:
  // Takes the bytes as they are. The door builds its block only this way at run time, so that
  // the marker is nowhere in its program file but in the stored block.
  explicit constexpr ConfigBlock(const Bytes& bytes) : bytes_(bytes) {}

  // A count byte above 79 would reach into the next field; such a text is read as 79 long.
  std::string Text(std::size_t offset) const {
    std::size_t len = bytes_[offset];
    if (len > kConfigTextMax) len = kConfigTextMax;
    return std::string(reinterpret_cast<const char*>(&bytes_[offset + 1]), len);
  }
  // Writes the count byte and the characters; the bytes after the last character keep what
  // they held, so an installer run changes nothing it was not asked to.
  constexpr void SetText(std::size_t offset, std::string_view s) {
    std::size_t len = s.size() < kConfigTextMax ? s.size() : kConfigTextMax;
    bytes_[offset] = static_cast<std::uint8_t>(len);
    for (std::size_t i = 0; i < len; ++i) bytes_[offset + 1 + i] = static_cast<std::uint8_t>(s[i]);
  }

  Bytes bytes_;
};

}  // namespace common
