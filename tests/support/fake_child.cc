/*
 * Records the command and current directory, passes that record to the test's hook and returns the
 * preset result.
 */
#include "tests/support/fake_child.h"

#include "platform/files/paths.h"

namespace testing_support {

std::int16_t FakeChildStarter::Run(std::string_view program, std::string_view parameters) {
  Call call{std::string(program), std::string(parameters), {}};
  if (!platform::CurrentDir(call.current_dir).ok()) call.current_dir.clear();
  // Stored before the hook runs, so the hook finds its own run in calls.
  calls.push_back(call);
  if (child) child(call);
  return result;
}

}  // namespace testing_support
