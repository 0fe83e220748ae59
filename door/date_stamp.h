// The date and time as the BBS's log files write them: "07-Mar-90 21:45".
#pragma once

#include <string>

#include "platform/process/clock.h"

namespace door {

// Today's date and the time of day, day-month-year and hh:mm. The date is read before the time,
// so at midnight the old date may meet 00:00, as the BBS's own programs have it.
std::string DateTimeStamp(platform::Clock& clock);

}  // namespace door
