#include "net/http/HXKeyedArchive.h"

#include "net/http/HXCompoundResponseSerializer.h"
#include "net/http/HXImageResponseSerializer.h"
#include "net/http/HXJSONRequestSerializer.h"
#include "net/http/HXJSONResponseSerializer.h"
#include "net/http/HXPropertyListRequestSerializer.h"
#include "net/http/HXPropertyListResponseSerializer.h"
#include "net/http/HXXMLParserResponseSerializer.h"

namespace pos {

namespace {

std::string classOf(const platform::Json& archive) {
    auto found = archive.find("class");
    return archive.is_object() && found != archive.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::shared_ptr<HXHTTPRequestSerializer> HXRequestSerializerWithCoder(const platform::Json& archive) {
    std::string name = classOf(archive);
    std::shared_ptr<HXHTTPRequestSerializer> made;
    if (name == "HXHTTPRequestSerializer") made = std::make_shared<HXHTTPRequestSerializer>();
    else if (name == "HXJSONRequestSerializer") made = std::make_shared<HXJSONRequestSerializer>();
    else if (name == "HXPropertyListRequestSerializer") made = std::make_shared<HXPropertyListRequestSerializer>();
    if (made) made->initWithCoder(archive);
    return made;
}

std::shared_ptr<HXHTTPResponseSerializer> HXResponseSerializerWithCoder(const platform::Json& archive) {
    std::string name = classOf(archive);
    std::shared_ptr<HXHTTPResponseSerializer> made;
    if (name == "HXHTTPResponseSerializer") made = std::make_shared<HXHTTPResponseSerializer>();
    else if (name == "HXJSONResponseSerializer") made = std::make_shared<HXJSONResponseSerializer>();
    else if (name == "HXPropertyListResponseSerializer") made = std::make_shared<HXPropertyListResponseSerializer>();
    else if (name == "HXImageResponseSerializer") made = std::make_shared<HXImageResponseSerializer>();
    else if (name == "HXXMLParserResponseSerializer") made = std::make_shared<HXXMLParserResponseSerializer>();
    else if (name == "HXCompoundResponseSerializer") made = std::make_shared<HXCompoundResponseSerializer>();
    if (made) made->initWithCoder(archive);
    return made;
}

}  // namespace pos
