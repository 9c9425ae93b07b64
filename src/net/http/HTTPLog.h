#pragma once
// The HTTP subsystem's log switch (request lines of the JSON task, member-system lines);
// off until switched on.
#include "platform/foundation/Log.h"

namespace pos {

platform::Logger& httpLog();

}  // namespace pos
