/*
 * Reads a settings file into an AppSettings that starts from the defaults, so the file needs to
 * hold just the values it changes. The text is read and parsed as a whole, then each known key
 * goes through a reader that checks its type and, for a port, its range. The first failure ends
 * the reading with a message and no settings, so a caller never gets a half-read set.
 */
#include "app/AppSettings.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/foundation/Json.h"

namespace pos {

namespace {

// Returns false so that a reader can report and give up in one statement; a null error drops the
// message.
bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

bool readText(const platform::Json& object, const char* key, std::string& field, std::string* error) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_string()) return fail(error, std::string("\"") + key + "\" is not a text");
    field = it->get<std::string>();
    return true;
}

bool readPort(const platform::Json& object, const char* key, uint16_t& field, std::string* error) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_number_integer()) return fail(error, std::string("\"") + key + "\" is not a whole number");
    const auto value = it->get<int64_t>();
    // Checked on 64 bits before the narrowing: 65537 would otherwise wrap to port 1.
    if (value < 1 || value > 65535) {
        return fail(error, std::string("\"") + key + "\" is outside 1..65535: " + std::to_string(value));
    }
    field = static_cast<uint16_t>(value);
    return true;
}

// The keys that point the app at another payment host or key management.
constexpr const char* kTradeHostKeys[] = {"tradeHost", "tradePort", "kmsHost", "kmsPort"};

}  // namespace

std::optional<AppSettings> AppSettings::fromJsonFile(const std::filesystem::path& path, std::string* error,
                                                     Named* named) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(error, "cannot read " + path.string());
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const auto json = platform::parseJson(text.str());
    if (!json || !json->is_object()) {
        fail(error, path.string() + " is not a JSON object");
        return std::nullopt;
    }
    AppSettings settings;
    // The chain stops at the first bad value, so the error names that one.
    const bool read = readText(*json, "tradeHost", settings.tradeHost, error) &&
                      readPort(*json, "tradePort", settings.tradePort, error) &&
                      readText(*json, "kmsHost", settings.kmsHost, error) &&
                      readPort(*json, "kmsPort", settings.kmsPort, error) &&
                      readText(*json, "memberBaseURL", settings.memberBaseURL, error) &&
                      readText(*json, "updateServerURL", settings.updateServerURL, error) &&
                      readText(*json, "updateAuthority", settings.updateAuthority, error) &&
                      readText(*json, "feedbackServerURL", settings.feedbackServerURL, error) &&
                      readText(*json, "hotline", settings.hotline, error);
    if (!read) return std::nullopt;
    if (named) {
        // Presence counts, not the value: "tradePort": 29100 names the host although it equals the
        // default.
        named->tradeHosts = std::any_of(std::begin(kTradeHostKeys), std::end(kTradeHostKeys),
                                        [&](const char* key) { return json->contains(key); });
        // These addresses are empty by default, so a missing key and "" both leave the program
        // unnamed.
        named->memberSystem = !settings.memberBaseURL.empty();
        named->updateServer = !settings.updateServerURL.empty();
        named->feedbackService = !settings.feedbackServerURL.empty();
    }
    return settings;
}

}  // namespace pos
