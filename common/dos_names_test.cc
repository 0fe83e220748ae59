/*
 * Checks the naming rules on fixed pairs of input and result; both functions work on strings
 * alone, so no files are set up.
 */
#include "common/dos_names.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(SafeDosName, AlwaysOnePlain83Name) {
  // In "..", the last dot leaves "." as the stem, which filters down to nothing and so becomes
  // "UPLOAD".
  const std::pair<const char*, const char*> rows[] = {
      {"README.TXT", "README.TXT"},
      {"readme.txt", "README.TXT"},
      {"NOEXT", "NOEXT"},
      {"../../EVIL.TXT", "EVIL.TXT"},
      {"..\\..\\EVIL.TXT", "EVIL.TXT"},
      {"/etc/passwd", "PASSWD"},
      {"C:\\DOS\\COMMAND.COM", "COMMAND.COM"},
      {"sub/dir/file.zip", "FILE.ZIP"},
      {"long_name_file.tar.gz", "LONG_NAM.GZ"},
      {"my file.zip", "MYFILE.ZIP"},
      {".bashrc", "UPLOAD.BAS"},
      {"..", "UPLOAD"},
      {"../", "UPLOAD"},
      {"", "UPLOAD"},
      {"a.b.c", "AB.C"},
      {"TRAIL.", "TRAIL"},
      {"CON", "CON_"},
      {"nul.txt", "NUL_.TXT"},
      {"com1.zip", "COM1_.ZIP"},
      {"caf\xc3\xa9.txt", "CAF.TXT"},
      {"ABCDEFGHI.ZIP", "ABCDEFGH.ZIP"},
      {"A.ZIPX", "A.ZIP"},
      {"$MONEY$.~~~", "$MONEY$.~~~"},
  };
  // The sent name is printed on failure to identify the row, and the remaining rows still run.
  for (const auto& [sent, safe] : rows) EXPECT_EQ(SafeDosName(sent), safe) << sent;
}

TEST(OtherDosName, TheNumberFitsInTheStem) {
  EXPECT_EQ(OtherDosName("README.TXT", 1), "README~1.TXT");
  EXPECT_EQ(OtherDosName("LONGNAME.ZIP", 12), "LONGN~12.ZIP");
  EXPECT_EQ(OtherDosName("A", 3), "A~3");
  // "~9999" takes 5 of the 8 places, leaving 3 for the stem.
  EXPECT_EQ(OtherDosName("ABCDEFGH", 9999), "ABC~9999");
}

}  // namespace
}  // namespace common
