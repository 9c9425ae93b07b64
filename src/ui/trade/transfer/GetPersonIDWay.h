#pragma once
// Where an identity number field's value came from and the full number behind its masked text.
#include <string>

namespace pos {

struct GetPersonIDWay {
    bool isComeFromDataBase = false;  // picked from the earlier payers
    std::string plainPersonID;
};

}  // namespace pos
