#pragma once
// An error as the platform reports it: domain, code, description and extra information.
#include <map>
#include <string>

namespace platform {

struct Error {
    std::string domain;
    long code = 0;
    std::string description;
    std::map<std::string, std::string> userInfo;

    std::string toString() const { return domain + " " + std::to_string(code) + ": " + description; }
};

}  // namespace platform
