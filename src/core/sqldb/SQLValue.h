#pragma once
// One value bound to an SQL statement or read from a column: null, number, text, bytes or date.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Date.h"

namespace pos {

class SQLValue {
public:
    // Kinds of number keep the width the caller used, because binding depends on it.
    using Storage = std::variant<std::monostate, bool, int32_t, uint32_t, int64_t, uint64_t, float, double,
                                 std::string, platform::Bytes, platform::Date>;

    SQLValue() = default;
    SQLValue(std::nullptr_t) {}
    SQLValue(bool value) : storage_(value) {}
    SQLValue(int value) : storage_(int32_t(value)) {}
    SQLValue(unsigned value) : storage_(uint32_t(value)) {}
    SQLValue(long value) : storage_(int64_t(value)) {}
    SQLValue(unsigned long value) : storage_(uint64_t(value)) {}
    SQLValue(long long value) : storage_(int64_t(value)) {}
    SQLValue(unsigned long long value) : storage_(uint64_t(value)) {}
    SQLValue(float value) : storage_(value) {}
    SQLValue(double value) : storage_(value) {}
    SQLValue(const char* text) : storage_(text ? Storage(std::string(text)) : Storage()) {}
    // Two overloads rather than one taking the text by value: a short text (kept inside the
    // string) is copied on every move, and this way a temporary is moved once, not twice.
    SQLValue(const std::string& text) : storage_(text) {}
    SQLValue(std::string&& text) : storage_(std::move(text)) {}
    SQLValue(std::string_view text) : storage_(std::string(text)) {}
    SQLValue(platform::Bytes data) : storage_(std::move(data)) {}
    SQLValue(platform::Date date) : storage_(date) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
    bool isText() const { return std::holds_alternative<std::string>(storage_); }
    bool isData() const { return std::holds_alternative<platform::Bytes>(storage_); }
    bool isDate() const { return std::holds_alternative<platform::Date>(storage_); }
    bool isInteger() const;
    bool isReal() const;

    // Conversions answer 0 or empty for a value of another kind.
    int64_t int64Value() const;
    double doubleValue() const;
    std::string stringValue() const;  // numbers as decimal text
    const platform::Bytes* dataValue() const { return std::get_if<platform::Bytes>(&storage_); }
    const platform::Date* dateValue() const { return std::get_if<platform::Date>(&storage_); }

    const Storage& storage() const { return storage_; }
    // Text for trace logs: "data: N bytes" style is added by the caller.
    std::string description() const;

    bool operator==(const SQLValue&) const = default;

private:
    Storage storage_;
};

}  // namespace pos
