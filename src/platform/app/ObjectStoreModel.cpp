/*
 * Turns a JSON model text into the map of entities and attribute names that an ObjectStoreModel
 * holds. named() gets the text from the main bundle and hands it to fromJson(), which checks the
 * shape level by level while filling a local map. The model is made from that map only at the end,
 * so a malformed text never yields a partial one.
 */
#include "platform/app/ObjectStoreModel.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Json.h"

namespace platform {

namespace {

// The nullopt_t result lets a caller fail in one return statement; error may be null, and the
// description is then dropped.
std::nullopt_t failModel(Error* error, std::string description) {
    if (error) *error = Error{ObjectStoreModel::kErrorDomain, 1, std::move(description), {}};
    return std::nullopt;
}

}  // namespace

std::optional<ObjectStoreModel> ObjectStoreModel::named(const std::string& name, Error* error) {
    const auto data = Bundle::main().dataForResource(name, "momd");
    if (!data) return failModel(error, "no model resource " + name + ".momd");
    return fromJson(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), error);
}

std::optional<ObjectStoreModel> ObjectStoreModel::fromJson(std::string_view text, Error* error) {
    const auto json = parseJson(text);
    if (!json || !json->is_object()) return failModel(error, "the model is not a JSON object");
    const auto entities = json->find("entities");
    if (entities == json->end()) return ObjectStoreModel();
    if (!entities->is_object()) return failModel(error, "the model's entities are not an object");
    std::map<std::string, std::vector<std::string>> read;
    for (const auto& [entity, attributes] : entities->items()) {
        if (!attributes.is_array()) return failModel(error, "entity " + entity + " has no attribute list");
        // Indexing creates the entry even when the list is empty, so {"Note": []} still makes
        // hasEntity("Note") true.
        auto& names = read[entity];
        for (const auto& attribute : attributes) {
            if (!attribute.is_string())
                return failModel(error, "entity " + entity + " has an attribute that is not a name");
            names.push_back(attribute.get<std::string>());
        }
    }
    return ObjectStoreModel(std::move(read));
}

}  // namespace platform
