// The register record through which the door calls its drivers (the FOSSIL driver, the
// expanded memory manager, DOS): ten 16-bit registers, with AL/AH and BL/BH as the low and high
// bytes of AX and BX. A call loads the registers from the record and stores the driver's
// registers back into it, so every result is read from the record afterwards.
#pragma once

#include <cstdint>

namespace platform {

struct Registers {
  std::uint16_t AX = 0;
  std::uint16_t BX = 0;
  std::uint16_t CX = 0;
  std::uint16_t DX = 0;
  std::uint16_t BP = 0;
  std::uint16_t SI = 0;
  std::uint16_t DI = 0;
  std::uint16_t DS = 0;
  std::uint16_t ES = 0;
  std::uint16_t Flags = 0;

  std::uint8_t AL() const { return Low(AX); }
  std::uint8_t AH() const { return High(AX); }
  std::uint8_t BL() const { return Low(BX); }
  std::uint8_t BH() const { return High(BX); }
  void SetAL(std::uint8_t v) { AX = WithLow(AX, v); }
  void SetAH(std::uint8_t v) { AX = WithHigh(AX, v); }
  void SetBL(std::uint8_t v) { BX = WithLow(BX, v); }
  void SetBH(std::uint8_t v) { BX = WithHigh(BX, v); }

  friend bool operator==(const Registers&, const Registers&) = default;

 private:
  static std::uint8_t Low(std::uint16_t r) { return static_cast<std::uint8_t>(r & 0xFF); }
  static std::uint8_t High(std::uint16_t r) { return static_cast<std::uint8_t>(r >> 8); }
  static std::uint16_t WithLow(std::uint16_t r, std::uint8_t v) {
    return static_cast<std::uint16_t>((r & 0xFF00) | v);
  }
  static std::uint16_t WithHigh(std::uint16_t r, std::uint8_t v) {
    return static_cast<std::uint16_t>((r & 0x00FF) | (v << 8));
  }
};

}  // namespace platform
