#pragma once
// Where the app finds its peers: the payment host and its key management service, the member
// system, the update and feedback servers, and the hotline shown to the user. The defaults
// point at the peers the program starts in its own process; their chosen ports overwrite them
// at start. A JSON file (or the program's flags) points the app at other hosts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pos {

struct AppSettings {
    std::string tradeHost = "127.0.0.1";
    uint16_t tradePort = 29100;
    std::string kmsHost = "127.0.0.1";
    uint16_t kmsPort = 29110;
    std::string memberBaseURL;
    // The update document's address (its last path element is "updateconfig.xml") and the
    // authority whose certificates the update server's are checked against: a DER file, or
    // the build's test authority when empty.
    std::string updateServerURL;
    std::string updateAuthority;
    std::string feedbackServerURL;
    std::string hotline = "4008000000";
    // The member system starts from its first state (its passwords among it): the password the
    // log-in remembers is forgotten at launch, the user name kept.
    bool memberSystemStartsAfresh = false;

    // The programs a settings file points elsewhere: the payment host with its key management
    // by any of their hosts or ports, each server by an address that is not empty. A program
    // the file leaves out stays the one the app starts in its own process.
    struct Named {
        bool tradeHosts = false;
        bool memberSystem = false;
        bool updateServer = false;
        bool feedbackService = false;
    };

    // Reads a JSON object whose keys are the field names above; a key that is missing keeps
    // its default. Nothing when the file cannot be read, is not a JSON object, a value has
    // the wrong type or a port is outside 1..65535; *error (when given) then says why.
    // *named (when given) says which programs the file names.
    static std::optional<AppSettings> fromJsonFile(const std::filesystem::path& path, std::string* error,
                                                   Named* named = nullptr);
};

}  // namespace pos
