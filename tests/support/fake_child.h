// A child starter that starts nothing: it records every run (program, parameters and the
// current directory at the time) and answers the result the test set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/child_program.h"

namespace testing_support {

class FakeChildStarter : public platform::ChildStarter {
 public:
  struct Call {
    std::string program;
    std::string parameters;
    // The DOS current directory while the "child" ran ("" when it lay on no drive).
    std::string current_dir;
  };

  std::int16_t Run(std::string_view program, std::string_view parameters) override;

  // Every run so far, in order.
  std::vector<Call> calls;
  // What Run answers.
  std::int16_t result = 0;
  // Runs in place of the child, before Run answers (a stand-in that writes files, say).
  std::function<void(const Call&)> child;
};

}  // namespace testing_support
