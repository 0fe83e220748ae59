// The recording child starter that the door's tests rely on.
#include "tests/support/fake_child.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace testing_support {
namespace {

TEST(FakeChildStarter, RecordsEachRunWithItsDirectoryAndAnswersTheSetResult) {
  ScopedTempDir root;
  ScopedDrives drives;
  // The mapping is what lets the host directory entered below be recorded as C:\TMP.
  drives.Map('C', root.path());
  MakeHostDir(root / "TMP");
  ScopedCwd cwd(root / "TMP");

  FakeChildStarter fake;
  // Differs from the default 0, so the check on Run proves that the set value is returned.
  fake.result = -1;
  int ran = 0;
  fake.child = [&ran](const FakeChildStarter::Call& call) {
    ++ran;
    EXPECT_EQ(call.program, "C:\\BIMODEM.EXE");
  };
  EXPECT_EQ(fake.Run("C:\\BIMODEM.EXE", " /B 2400"), -1);
  // Stops the test here if nothing was recorded, before calls[0] is read.
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].parameters, " /B 2400");
  EXPECT_EQ(fake.calls[0].current_dir, "C:\\TMP");
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace testing_support
