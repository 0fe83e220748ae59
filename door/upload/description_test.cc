/*
 * Runs the description question against a prepared door, with scripted keys as the caller and the
 * console output captured. Tests put records into the BIMODEM.DES of the run's temporary directory
 * when a description should be offered, then compare both the returned text and what the caller
 * saw.
 */
#include "door/upload/description.h"

#include <gtest/gtest.h>

#include <string>

#include "common/bimodem_files.h"
#include "door/door.h"
#include "door/prepare_run.h"
#include "tests/support/caller_fixture.h"

namespace door {
namespace {

using testing_support::CallerFixture;
using testing_support::EndsWith;
using testing_support::WriteHostFile;

// A BIMODEM.DES record.
std::string DesRecord(char direction, std::string_view name, std::string_view description) {
  // Starts as all blanks, and each field is overwritten in place, so the record keeps its fixed
  // size as long as the texts fit their fields.
  std::string rec(common::kDesRecordSize, ' ');
  rec[common::kDesDirection] = direction;
  rec.replace(common::kDesFileName, name.size(), name);
  rec.replace(common::kDesDescription, description.size(), description);
  return rec;
}

class Description : public ::testing::Test, public CallerFixture {
 protected:
  Description() {
    door = MakeCallerDoor();
    // Has to come before WriteDes is used, because it gives the work files their paths. No value
    // means that the run did not end early.
    EXPECT_EQ(EndsWith([&] { PrepareRun(*door); }), std::nullopt);
    door->run().AnsiColour = false;
    // Drops what the setup printed, so tests can compare the output from its first character.
    console_output->clear();
  }
  void WriteDes(const std::string& content) {
    WriteHostFile(Host("BBS/1467ADA5/BIMODEM.DES"), content);
  }
  std::unique_ptr<Door> door;
};

TEST_F(Description, OfferedTextIsShownAndAcceptedWithEnter) {
  WriteDes(DesRecord('R', "A.ZIP", "From the caller's side"));
  keyboard.Type("\r");
  EXPECT_EQ(AskDescription(*door, "A.ZIP"), "From the caller's side");
  EXPECT_EQ(*console_output,
            "Filename : A.ZIP\n\r"
            "Enter description of 'A.ZIP'\n\r"
            "> From the caller's side\n\r"
            "\n\r");
}

TEST_F(Description, ShortAnswerIsAskedAgainWithWhatWasTyped) {
  door->run().PrivateUploads = true;
  // Nine characters are refused and offered again; the single "0" then completes them to ten.
  keyboard.Type("123456789\r0\r");
  EXPECT_EQ(AskDescription(*door, "B.ARJ"), "1234567890");
  const std::string prompt =
      "Filename : B.ARJ\n\r"
      "Enter description of 'B.ARJ' (Begin with '/' to make upload 'Private')\n\r"
      "> ";
  EXPECT_EQ(*console_output, prompt + "123456789\n\r" +
                                 "\n\rPlease enter a longer description .........\n\r\n\r" +
                                 prompt + "123456789" + "0\n\r" + "\n\r");
}

TEST_F(Description, EmptyAnswerIsRefused) {
  // A bare Enter with nothing offered gives an empty answer, while the second one has exactly the
  // ten characters required.
  keyboard.Type("\rTen chars!\r");
  EXPECT_EQ(AskDescription(*door, "C.ZIP"), "Ten chars!");
  EXPECT_NE(console_output->find("Please enter a longer description"), std::string::npos);
}

TEST_F(Description, ColoursWhenTheCallerHasAnsi) {
  door->run().AnsiColour = true;
  keyboard.Type("Described in colour\r");
  AskDescription(*door, "D.ZIP");
  // The prompts take 114 characters with their colour sequences, so 120 reaches six characters
  // into the typed answer.
  EXPECT_EQ(console_output->substr(0, 120),
            std::string("\x1b[0;40;36mFilename : D.ZIP\n\r"
                        "\x1b[0;40;36mEnter description of '\x1b[0;40;1;33mD.ZIP\x1b[0;40;36m'\n\r"
                        "\x1b[0;40;1;36m> \x1b[0;40;36mDescribed in colour")
                .substr(0, 120));
}

TEST_F(Description, CarrierLostEndsTheQuestionAtOnce) {
  // The carrier counts only for a remote caller, so local mode is switched off first.
  door->run().LocalMode = false;
  fossil.carrier = false;
  EXPECT_EQ(AskDescription(*door, "E.ZIP"), "Not available, due to carrier lost");
  EXPECT_EQ(console_output->find("longer description"), std::string::npos);
}

}  // namespace
}  // namespace door
