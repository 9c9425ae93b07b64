#pragma once
// A member-system answer as the app's JSON task hands it to its callback: the bytes through the
// task's response serializer; nothing when the task would answer "0".
#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "net/http/HXJSONResponseSerializer.h"
#include "platform/foundation/Json.h"

namespace fuzzsupport {

inline std::optional<platform::Json> memberAnswer(const uint8_t* data, size_t size) {
    static const auto serializer = [] {
        auto made = pos::HXJSONResponseSerializer::serializerWithReadingOptions(pos::HXJSONResponseSerializer::AllowFragments);
        made->acceptableContentTypes = std::set<std::string>{"text/html"};
        return made;
    }();
    auto response = std::make_shared<platform::HTTPURLResponse>();
    response->statusCode = 200;
    response->headers["Content-Type"] = "text/html;charset=UTF-8";
    response->deriveFromHeaders();
    pos::HXErrorPtr error;
    std::any object = serializer->responseObjectForResponse(response, platform::Bytes(data, data + size), &error);
    if (error) return std::nullopt;
    if (const auto* json = std::any_cast<platform::Json>(&object)) return *json;
    return std::nullopt;
}

}  // namespace fuzzsupport
