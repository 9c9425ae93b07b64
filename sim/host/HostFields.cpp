/*
 * Looks up single keys of a parsed JSON request and hands back a typed value or its absence, so a
 * handler need not care which form the phone chose. The one writer, hostStamp, adds the host's
 * local time to the fields it is given.
 */
#include "sim/host/HostFields.h"

#include <cctype>
#include <cstdint>
#include <ctime>

#include "sim/host/HostCrypto.h"

namespace sim {

std::optional<int64_t> HostFields::number(const Json& fields, const char* key) {
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    // Unsigned comes first because the JSON library counts unsigned values as integers too; a
    // value above INT64_MAX would turn negative in the cast.
    if (found->is_number_unsigned()) {
        const auto value = found->get<uint64_t>();
        if (value > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(value);
    }
    if (found->is_number_integer()) return found->get<int64_t>();
    if (!found->is_string()) return std::nullopt;
    const auto& value = found->get_ref<const std::string&>();
    // Eighteen nines lie below INT64_MAX, about 9.22 * 10^18, so stoll below cannot overflow.
    if (value.empty() || value.size() > 18) return std::nullopt;
    for (char c : value)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return std::stoll(value);
}

std::string HostFields::text(const Json& fields, const char* key) {
    const auto found = fields.find(key);
    return found != fields.end() && found->is_string() ? found->get<std::string>() : "";
}

std::optional<platform::Bytes> HostFields::hex(const Json& fields, const char* key) {
    const auto found = fields.find(key);
    if (found == fields.end() || !found->is_string()) return std::nullopt;
    return HostCrypto::fromHex(found->get_ref<const std::string&>());
}

platform::Json HostFields::hostStamp(Json fields) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char date[16];
    char time[16];
    std::strftime(date, sizeof date, "%Y%m%d", &parts);
    std::strftime(time, sizeof time, "%H%M%S", &parts);
    fields["host_date"] = date;
    fields["host_time"] = time;
    return fields;
}

}  // namespace sim
