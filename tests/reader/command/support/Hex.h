#pragma once
// Hex text with blanks for readable golden bytes in the command tests.
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace commandtest {

// "FF 00 03" -> bytes; blanks are ignored.
platform::Bytes hex(std::string_view text);
// Upper-case hex without blanks.
std::string hexOf(const platform::Bytes& bytes);

}  // namespace commandtest
