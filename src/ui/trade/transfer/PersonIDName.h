#pragma once
// An earlier payer: identity number and name, as the transfer records keep them.
#include <string>

namespace pos {

struct PersonIDName {
    std::string personID;
    std::string personName;
    bool operator==(const PersonIDName&) const = default;
};

}  // namespace pos
