#pragma once
// The partner calls this app has taken, with the answer each got, kept in a private file so
// that a call opened again (a partner retrying after losing the answer, or a copied URL)
// gets the first answer back instead of running its trade a second time, across restarts.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "core/CallInParameter.h"

namespace pos {

class ServedPartnerCalls {
public:
    // The most recent calls kept; older ones are forgotten first.
    static constexpr size_t kKept = 300;
    static constexpr const char* kFileName = "ServedPartnerCalls.json";

    struct Entry {
        // Empty while the call is taken and not yet answered.
        std::string answerURL;
    };

    explicit ServedPartnerCalls(std::filesystem::path file);
    // The file in the app's documents folder.
    static ServedPartnerCalls standard();

    std::optional<Entry> find(const CallInParameter& call) const;
    // Kept before the call's trade may start; false when the file could not be written.
    [[nodiscard]] bool taken(const CallInParameter& call);
    [[nodiscard]] bool answered(const CallInParameter& call, const std::string& answerURL);

private:
    // Every field of the call, so two URLs asking the same thing are one call.
    static std::string identity(const CallInParameter& call);
    [[nodiscard]] bool put(const CallInParameter& call, const std::string& answerURL);

    std::filesystem::path file_;
};

}  // namespace pos
