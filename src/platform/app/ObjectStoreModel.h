#pragma once
// The entities an object store may hold, each with its attribute names, read from a model
// resource (a JSON object {"entities": {"Name": ["attribute", ...]}}; no entities is a valid model).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform {

class ObjectStoreModel {
public:
    static constexpr const char* kErrorDomain = "ObjectStoreErrorDomain";

    ObjectStoreModel() = default;
    explicit ObjectStoreModel(std::map<std::string, std::vector<std::string>> entities)
        : entities_(std::move(entities)) {}

    // The model resource of the main bundle named so, with type "momd".
    static std::optional<ObjectStoreModel> named(const std::string& name, Error* error);
    static std::optional<ObjectStoreModel> fromJson(std::string_view text, Error* error);

    bool hasEntity(const std::string& name) const { return entities_.count(name) != 0; }
    const std::map<std::string, std::vector<std::string>>& entities() const { return entities_; }

private:
    std::map<std::string, std::vector<std::string>> entities_;
};

}  // namespace platform
