#include "door/config_image.h"

#include <cstdint>

namespace door {

// The block as one plain array, so that it is laid out as 575 bytes of initialised data with
// nothing in between.
struct ImageBytes {
  std::uint8_t bytes[common::kConfigBlockSize];
};

constexpr ImageBytes FactoryImage() {
  ImageBytes image{};
  common::ConfigBlock factory = common::ConfigBlock::Factory();
  for (std::size_t i = 0; i < common::kConfigBlockSize; ++i) image.bytes[i] = factory.bytes()[i];
  return image;
}

}  // namespace door

// The installer finds this block by its marker and rewrites it in the program file. It is
// volatile so that no read is folded into code at build time: every run reads the stored bytes.
extern "C" {
[[gnu::used]] constinit volatile door::ImageBytes uld_config_image = door::FactoryImage();
}

namespace door {

common::ConfigBlock InstalledConfig() {
  common::ConfigBlock::Bytes bytes{};
  for (std::size_t i = 0; i < common::kConfigBlockSize; ++i) bytes[i] = uld_config_image.bytes[i];
  return common::ConfigBlock::FromBytes(bytes);
}

}  // namespace door
