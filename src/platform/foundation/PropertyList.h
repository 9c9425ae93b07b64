#pragma once
// A property-list value (dictionary, array, string, integer, real, boolean, date, data) and
// its XML property-list format, read and written with libxml2 (the binary format is read by
// parse() too and written by BinaryPropertyListWriter).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

namespace platform {

class PropertyList {
public:
    enum class Type { Dictionary, Array, String, Integer, Real, Boolean, Date, Data };
    using Dictionary = std::map<std::string, PropertyList>;
    using Array = std::vector<PropertyList>;
    static constexpr const char* kErrorDomain = "PropertyList";

    PropertyList() : type_(Type::Dictionary) {}  // an empty dictionary
    PropertyList(Dictionary value) : type_(Type::Dictionary), dictionary_(std::move(value)) {}
    PropertyList(Array value) : type_(Type::Array), array_(std::move(value)) {}
    PropertyList(std::string value) : type_(Type::String), string_(std::move(value)) {}
    PropertyList(const char* value) : type_(Type::String), string_(value ? value : "") {}
    PropertyList(int value) : type_(Type::Integer), integer_(value) {}
    PropertyList(long value) : type_(Type::Integer), integer_(value) {}
    PropertyList(long long value) : type_(Type::Integer), integer_(value) {}
    PropertyList(double value) : type_(Type::Real), real_(value) {}
    PropertyList(bool value) : type_(Type::Boolean), boolean_(value) {}
    PropertyList(platform::Date value) : type_(Type::Date), date_(value) {}
    PropertyList(Bytes value) : type_(Type::Data), data_(std::move(value)) {}

    Type type() const { return type_; }

    // Each accessor answers null or none when the value is of another type.
    const Dictionary* dictionary() const { return type_ == Type::Dictionary ? &dictionary_ : nullptr; }
    Dictionary* dictionary() { return type_ == Type::Dictionary ? &dictionary_ : nullptr; }
    const Array* array() const { return type_ == Type::Array ? &array_ : nullptr; }
    Array* array() { return type_ == Type::Array ? &array_ : nullptr; }
    const std::string* string() const { return type_ == Type::String ? &string_ : nullptr; }
    std::optional<int64_t> integer() const { return type_ == Type::Integer ? std::optional(integer_) : std::nullopt; }
    std::optional<double> real() const { return type_ == Type::Real ? std::optional(real_) : std::nullopt; }
    std::optional<bool> boolean() const { return type_ == Type::Boolean ? std::optional(boolean_) : std::nullopt; }
    std::optional<platform::Date> date() const { return type_ == Type::Date ? std::optional(date_) : std::nullopt; }
    const Bytes* data() const { return type_ == Type::Data ? &data_ : nullptr; }
    // The dictionary's value for the key; null when there is none or this is not a dictionary.
    const PropertyList* find(const std::string& key) const;

    // The XML property-list text or a binary property list; none (with the error) when it is
    // neither.
    static std::optional<PropertyList> parse(const Bytes& xml, Error* error = nullptr);
    Bytes serialize() const;
    static std::optional<PropertyList> readFromFile(const std::filesystem::path& path, Error* error = nullptr);
    // Atomically: written to a temporary file beside it, then renamed over it.
    bool writeToFile(const std::filesystem::path& path, bool atomically = true) const;

    bool operator==(const PropertyList& other) const;

private:
    Type type_;
    std::string string_;
    int64_t integer_ = 0;
    double real_ = 0;
    bool boolean_ = false;
    platform::Date date_;
    Bytes data_;
    Array array_;
    Dictionary dictionary_;
};

}  // namespace platform
