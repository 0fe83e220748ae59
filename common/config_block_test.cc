#include "common/config_block.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

// The factory bytes, field by field, as the installer and every installed door know them.
std::string FactoryText(std::string_view s) {
  std::string field(80, '\0');
  field[0] = static_cast<char>(s.size());
  field.replace(1, s.size(), s);
  return field;
}

TEST(ConfigBlock, FactoryImageByteForByte) {
  std::string expected;
  expected += std::string(
      "\x08"
      "DIRAVUZI",
      9);
  expected += '\0';  // BbsType
  expected += FactoryText("C:\\QUICKBBS\\");
  expected += FactoryText("C:\\");
  expected += FactoryText("C:\\QUICKBBS\\FILEDOOR.UPD");
  expected += FactoryText("C:\\QUICKBBS\\FILEDOOR.CFG");
  expected += FactoryText("");
  expected += FactoryText("C:\\PROTOCOL\\BIMODEM.COM");
  expected += FactoryText("C:\\PROTOCOL\\BIMODEM.CFG");
  expected += std::string("\xFF\xFF\x01YF", 5);
  ASSERT_EQ(expected.size(), kConfigBlockSize);

  const auto bytes = ConfigBlock::Factory().bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

TEST(ConfigBlock, FactoryValuesReadBack) {
  ConfigBlock b = ConfigBlock::Factory();
  EXPECT_EQ(b.BbsType(), 0);
  EXPECT_EQ(b.QuickBbsPath(), "C:\\QUICKBBS\\");
  EXPECT_EQ(b.SwapPath(), "C:\\");
  EXPECT_EQ(b.IncludeFile(), "");
  EXPECT_EQ(b.FossilPort(), -1);
  EXPECT_TRUE(b.LocalShell());
  EXPECT_EQ(b.VerifyFiles(), 'Y');
  EXPECT_EQ(b.UserInfoMode(), 'F');
}

TEST(ConfigBlock, TextFieldsKeepTheirBoundsAndTheBytesAfterThem) {
  ConfigBlock b = ConfigBlock::Factory();
  b.SetQuickBbsPath(std::string(79, 'Q'));
  EXPECT_EQ(b.QuickBbsPath(), std::string(79, 'Q'));
  EXPECT_EQ(b.bytes()[kOffsetQuickBbsPath], 79);
  EXPECT_EQ(b.bytes()[kOffsetSwapPath], 3) << "the next field is untouched";

  b.SetSwapPath(std::string(100, 'S'));
  EXPECT_EQ(b.SwapPath().size(), 79u);

  // A shorter text leaves the old characters after its count byte where they were.
  b.SetQuickBbsPath("D:\\");
  EXPECT_EQ(b.QuickBbsPath(), "D:\\");
  EXPECT_EQ(b.bytes()[kOffsetQuickBbsPath + 4], 'Q');

  // A count byte of 0 is empty whatever follows.
  b.SetQuickBbsPath("");
  EXPECT_EQ(b.QuickBbsPath(), "");
}

TEST(ConfigBlock, NumbersAreLittleEndianAndTruthIsAByte) {
  ConfigBlock b;
  b.SetFossilPort(0x0102);
  EXPECT_EQ(b.bytes()[kOffsetFossilPort], 0x02);
  EXPECT_EQ(b.bytes()[kOffsetFossilPort + 1], 0x01);
  b.SetFossilPort(-1);
  EXPECT_EQ(b.FossilPort(), -1);

  ConfigBlock::Bytes raw = b.bytes();
  raw[kOffsetLocalShell] = 0x59;  // a letter is still "yes"
  EXPECT_TRUE(ConfigBlock::FromBytes(raw).LocalShell());
  raw[kOffsetLocalShell] = 0;
  EXPECT_FALSE(ConfigBlock::FromBytes(raw).LocalShell());
  // A count byte beyond the field is read as the longest text the field holds.
  raw[kOffsetIncludeFile] = 200;
  EXPECT_EQ(ConfigBlock::FromBytes(raw).IncludeFile().size(), kConfigTextMax);
}

}  // namespace
}  // namespace common
