/*
 * Reads a JSON array of kept calls into ServedCallRow values, all or nothing. The path is first
 * judged by its own file type, then its bytes are read whole and parsed, and the entries are
 * turned into rows in order until one fails. The caller gets the outcome as a State, and rows come
 * with State::read alone, so an empty list under another state says nothing about what the file
 * held.
 */
#include "app/EarlierServedCallsFile.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/PartnerCallIn.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Json.h"

namespace pos {

namespace {

// The two spans are added before the cast to whole seconds, the unit in which the rows' times are
// counted.
constexpr int64_t kEarlierCallKeptFor =
    std::chrono::duration_cast<std::chrono::seconds>(PartnerCallIn::kTakenFor + PartnerCallIn::kTakenAhead).count();

// An answer kept as values holds only texts.
bool isAnswerValues(const platform::Json& values) {
    // An empty object passes; a number, flag, null or nested value under a key fails the whole
    // answer.
    if (!values.is_object()) return false;
    for (const auto& [key, value] : values.items()) {
        if (!value.is_string()) return false;
    }
    return true;
}

// An integer member when present; false when present and not an integer.
bool readSeconds(const platform::Json& item, const char* key, int64_t& seconds) {
    // An absent member leaves `seconds` as the caller set it, so the caller's preset serves as the
    // default. A number with a fraction, such as 1.5, is refused and not rounded.
    const auto found = item.find(key);
    if (found == item.end()) return true;
    if (!found->is_number_integer()) return false;
    seconds = found->get<int64_t>();
    return true;
}

std::optional<ServedCallRow> rowOf(const platform::Json& item, int64_t now) {
    if (!item.is_object()) return std::nullopt;
    const auto id = item.find("call");
    if (id == item.end() || !id->is_string() || id->get<std::string>().empty()) return std::nullopt;
    // The row starts out as taken at `now`. "at" must be read before `until` is derived from it:
    // with "at" 1000 and no "until", the row ends at 1000 + kEarlierCallKeptFor, while an "until"
    // in the entry replaces that sum.
    ServedCallRow row{id->get<std::string>(), now, 0, std::nullopt, ""};
    if (!readSeconds(item, "at", row.takenAt)) return std::nullopt;
    row.until = row.takenAt + kEarlierCallKeptFor;
    if (!readSeconds(item, "until", row.until)) return std::nullopt;
    // A text answer is kept as a URL and an object of texts as its JSON text. An entry with no
    // answer is still a good row with both left empty.
    if (const auto answer = item.find("answer"); answer != item.end()) {
        if (answer->is_string()) {
            row.earlierURL = answer->get<std::string>();
        } else if (isAnswerValues(*answer)) {
            row.answer = platform::dumpJson(*answer);
        } else {
            return std::nullopt;
        }
    }
    return row;
}

}  // namespace

EarlierServedCallsFile::Reading EarlierServedCallsFile::read(const std::filesystem::path& file, int64_t now) {
    std::error_code error;
    // symlink_status does not follow a link, so a link in the file's place counts as damaged,
    // whatever it points to. A missing file can set the error code too, which is why not_found is
    // tested before the error.
    const auto status = std::filesystem::symlink_status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) return {State::absent, {}};
    // What cannot be looked at just now (a folder that cannot be searched) is not damage.
    if (error) return {State::unreadable, {}};
    Reading reading{State::damaged, {}};
    if (status.type() != std::filesystem::file_type::regular) return reading;
    const auto whole = platform::readWholeFile(file);
    if (whole.state == platform::WholeFile::State::unreadable) return {State::unreadable, {}};
    // readEntries may have added rows before it met a bad entry, so a fresh empty Reading is
    // returned in place of the partly filled one.
    if (whole.state != platform::WholeFile::State::read || !readEntries(whole.bytes, now, reading.calls))
        return {State::damaged, {}};
    reading.state = State::read;
    return reading;
}

bool EarlierServedCallsFile::readEntries(const std::vector<uint8_t>& bytes, int64_t now,
                                         std::vector<ServedCallRow>& calls) {
    const auto json = platform::parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!json || !json->is_array()) return false;
    for (const auto& item : *json) {
        auto row = rowOf(item, now);
        if (!row) return false;
        calls.push_back(std::move(*row));
    }
    return true;
}

}  // namespace pos
