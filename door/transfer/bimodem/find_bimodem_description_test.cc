/*
 * Checks FindBimodemDescription against a BIMODEM.DES built from fixed-size records. The fixture
 * needs no door, only the file's name in BimodemWorkFiles; the test writes the records and then
 * looks up names one after another in the same file.
 */
#include "door/transfer/bimodem/find_bimodem_description.h"

#include <gtest/gtest.h>

#include <string>

#include "door/transfer/bimodem/bimodem_work_files.h"
#include "tests/support/door_fixture.h"

namespace door {
namespace {

using testing_support::DoorFixture;
using testing_support::WriteHostFile;

// A BIMODEM.DES record.
std::string DesRecord(char direction, std::string_view name, std::string_view description) {
  // Each replace puts in as many characters as it takes out, so the record keeps its length and
  // several can be joined into one file.
  std::string rec(kDesRecordSize, ' ');
  rec[kDesDirection] = direction;
  rec.replace(kDesFileName, name.size(), name);
  rec.replace(kDesDescription, description.size(), description);
  return rec;
}

class BimodemDescription : public ::testing::Test, public DoorFixture {
 protected:
  BimodemDescription() { files.BimodemDesFile = "C:\\BBS\\BIMODEM.DES"; }
  void WriteDes(const std::string& content) { WriteHostFile(Host("BBS/BIMODEM.DES"), content); }
  BimodemWorkFiles files;
};

// A.ZIP skips the 'S' record and takes the 'r' one: clearing bit 0x20 makes it 'R', and the stored
// path is put in upper case and reduced to A.ZIP. The later match is never reached. The x's at the
// end are a partial record, which ends the search.
TEST_F(BimodemDescription, FindBimodemDescription) {
  WriteDes(DesRecord('S', "A.ZIP", "sent, not received") +
           DesRecord('r', "c:\\up\\a.zip", "  lower-case r and a path  ") +
           DesRecord('R', "A.ZIP", "second match loses") +
           DesRecord('R', "LONG.ZIP", std::string(80, 'L')) +
           DesRecord('R', "CTRL.ZIP", "bad\x1b[2Jtext\x7f\x0dhere") +
           DesRecord('R', "D:B.ZIP", "after a colon") + std::string(100, 'x'));
  struct Case {
    const char* name;
    std::string description;
  };
  const Case cases[] = {
      {"A.ZIP", "lower-case r and a path"},
      {"LONG.ZIP", std::string(77, 'L')},
      {"CTRL.ZIP", "bad [2Jtext  here"},
      {"B.ZIP", "after a colon"},
      {"NONE.ZIP", ""},
      {"a.zip", ""},  // the arrived name is compared as it is given (upper case)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindBimodemDescription(files, c.name), c.description);
  }
}

// A missing file and a missing description give the same empty text.
TEST_F(BimodemDescription, MissingFileGivesEmptyText) {
  EXPECT_EQ(FindBimodemDescription(files, "A.ZIP"), "");
}

}  // namespace
}  // namespace door
