// Signal names as the door's reports write them.
#include "platform/process/signals.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace platform {
namespace {

TEST(SignalName, NamedSignalsAndBareNumbers) {
  EXPECT_EQ(SignalName(SIGKILL), "SIGKILL");  // the host's memory killer, or kill -9
  EXPECT_EQ(SignalName(SIGSEGV), "SIGSEGV");
  EXPECT_EQ(SignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(SignalName(200), "200");  // no signal has that number: the number itself
}

}  // namespace
}  // namespace platform
