/*
 * Converts the one value held in the variant to an integer, a real or text, whatever kind it was
 * stored as. Each conversion visits the variant and picks a lambda by the stored type.
 * doubleValue() falls back on int64Value() for kinds it does not list, and description() on
 * stringValue(), so a change to one conversion can show in another.
 */
#include "core/sqldb/SQLValue.h"

#include <cstdio>
#include <cstdlib>

namespace pos {

namespace {

// Merges several lambdas into one visitor. Overload resolution prefers an exact parameter type to
// a generic "const auto&" lambda, which therefore takes only the kinds not listed.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string formatReal(double value) {
    char buffer[40];
    // Seventeen significant digits are enough to read the same double back, at the price of texts
    // such as 0.10000000000000001 for 0.1.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

}  // namespace

bool SQLValue::isInteger() const {
    // A bool counts as an integer here, in line with its conversion to 0 or 1.
    return std::holds_alternative<bool>(storage_) || std::holds_alternative<int32_t>(storage_) ||
           std::holds_alternative<uint32_t>(storage_) || std::holds_alternative<int64_t>(storage_) ||
           std::holds_alternative<uint64_t>(storage_);
}

bool SQLValue::isReal() const {
    return std::holds_alternative<float>(storage_) || std::holds_alternative<double>(storage_);
}

int64_t SQLValue::int64Value() const {
    // Reals lose their fraction towards zero, so 2.9 gives 2. Unsigned 64-bit values above the
    // signed maximum wrap, so the largest gives -1. Text is read up to the first character that
    // does not fit: "12abc" gives 12 and "abc" gives 0. Null, bytes and dates reach the generic
    // lambda and give 0.
    return std::visit(Overloaded{
                          [](bool v) { return int64_t(v); },
                          [](int32_t v) { return int64_t(v); },
                          [](uint32_t v) { return int64_t(v); },
                          [](int64_t v) { return v; },
                          [](uint64_t v) { return int64_t(v); },
                          [](float v) { return int64_t(v); },
                          [](double v) { return int64_t(v); },
                          [](const std::string& v) { return int64_t(std::strtoll(v.c_str(), nullptr, 10)); },
                          [](const auto&) { return int64_t(0); },
                      },
                      storage_);
}

double SQLValue::doubleValue() const {
    // Unsigned 64-bit values have their own lambda because the detour through int64Value() would
    // make large ones negative. Dates need one too, as int64Value() answers 0 for them.
    return std::visit(Overloaded{
                          [](float v) { return double(v); },
                          [](double v) { return v; },
                          [](uint64_t v) { return double(v); },
                          [](const std::string& v) { return std::strtod(v.c_str(), nullptr); },
                          [](const platform::Date& v) { return v.timeIntervalSince1970(); },
                          [this](const auto&) { return double(int64Value()); },
                      },
                      storage_);
}

std::string SQLValue::stringValue() const {
    // A float is widened to double before formatting, so 0.1f becomes 0.10000000149011612.
    return std::visit(Overloaded{
                          [](std::monostate) { return std::string(); },
                          [](bool v) { return std::to_string(int(v)); },
                          [](int32_t v) { return std::to_string(v); },
                          [](uint32_t v) { return std::to_string(v); },
                          [](int64_t v) { return std::to_string(v); },
                          [](uint64_t v) { return std::to_string(v); },
                          [](float v) { return formatReal(v); },
                          [](double v) { return formatReal(v); },
                          [](const std::string& v) { return v; },
                          [](const platform::Bytes& v) { return platform::stringFromBytes(v); },
                          [](const platform::Date& v) { return formatReal(v.timeIntervalSince1970()); },
                      },
                      storage_);
}

std::string SQLValue::description() const {
    // Null is told apart here because stringValue() gives the same empty text for null and for an
    // empty string.
    if (isNull()) return "(null)";
    if (const auto* data = dataValue()) return "<" + std::to_string(data->size()) + " bytes>";
    return stringValue();
}

}  // namespace pos
