#pragma once
// Serializers made again from their keyed archives, by the class name each archive holds.
#include <memory>

#include "net/http/HXHTTPRequestSerializer.h"
#include "net/http/HXHTTPResponseSerializer.h"

namespace pos {

// Nothing for an archive of an unknown class.
std::shared_ptr<HXHTTPRequestSerializer> HXRequestSerializerWithCoder(const platform::Json& archive);
std::shared_ptr<HXHTTPResponseSerializer> HXResponseSerializerWithCoder(const platform::Json& archive);

}  // namespace pos
