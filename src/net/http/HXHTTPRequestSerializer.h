#pragma once
// Makes the HTTP library's requests: default headers (Accept-Language, User-Agent,
// Authorization), request properties, parameters as a URL query or a form body, and
// multipart requests.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/http/HXMultipartFormData.h"
#include "net/http/HXURLRequestSerialization.h"
#include "platform/network/URLHeaderFields.h"
#include "platform/network/URLRequest.h"

namespace pos {

class HXHTTPRequestSerializer : public HXURLRequestSerialization {
public:
    using QueryStringSerialization = std::function<std::optional<std::string>(
        const platform::URLRequest&, const platform::Json& parameters, HXErrorPtr* error)>;
    using ConstructingBody = std::function<void(HXMultipartFormData&)>;

    static std::shared_ptr<HXHTTPRequestSerializer> serializer();
    HXHTTPRequestSerializer();
    ~HXHTTPRequestSerializer() override = default;

    unsigned long stringEncoding = 4;
    bool allowsCellularAccess = true;
    unsigned cachePolicy = 0;
    bool HTTPShouldHandleCookies = true;
    bool HTTPShouldUsePipelining = false;
    unsigned networkServiceType = 0;
    double timeoutInterval = 60;
    // The whole request's time, however steadily bytes arrive, and the longest answer body
    // taken (see platform::URLRequest).
    double deadlineInterval = 300;
    int64_t maximumBodyLength = platform::URLRequest::kDefaultMaximumBodyLength;
    std::set<std::string> HTTPMethodsEncodingParametersInURI{"GET", "HEAD", "DELETE"};

    const platform::URLHeaderFields& HTTPRequestHeaders() const { return headers_; }
    void setValue(const std::optional<std::string>& value, const std::string& field);
    void setAuthorizationHeaderFieldWithUsername(const std::string& username, const std::string& password);
    void setAuthorizationHeaderFieldWithToken(const std::string& token);
    void clearAuthorizationHeader();

    unsigned queryStringSerializationStyle() const { return style_; }
    void setQueryStringSerializationWithStyle(unsigned style);
    void setQueryStringSerializationWithBlock(QueryStringSerialization block);

    platform::URLRequest requestWithMethod(const std::string& method, const std::string& URLString,
                                           const std::optional<platform::Json>& parameters,
                                           HXErrorPtr* error = nullptr) const;
    platform::URLRequest requestBySerializingRequest(const platform::URLRequest& request,
                                                     const std::optional<platform::Json>& parameters,
                                                     HXErrorPtr* error) const override;
    platform::URLRequest multipartFormRequestWithMethod(const std::string& method, const std::string& URLString,
                                                        const std::optional<platform::Json>& parameters,
                                                        const ConstructingBody& block, HXErrorPtr* error = nullptr) const;
    // Copies the request's body stream into the file in the background (completion on the
    // main queue) and returns the request without its body stream.
    platform::URLRequest requestWithMultipartFormRequest(const platform::URLRequest& request, const std::string& filePath,
                                                         std::function<void(HXErrorPtr)> completion) const;

    // A serializer of defaults carrying this one's headers, style and query callback.
    virtual std::shared_ptr<HXHTTPRequestSerializer> copy() const;

    // Keyed archiving of the headers and the query style (and the class under "class");
    // decoding starts from the defaults, whose headers the archived ones replace.
    virtual const char* className() const { return "HXHTTPRequestSerializer"; }
    virtual void encodeWithCoder(platform::Json& archive) const;
    virtual void initWithCoder(const platform::Json& archive);

    // The header values made at creation, exposed so that their rules can be checked.
    static std::string acceptLanguageValue(const std::vector<std::string>& preferredLanguages);
    static std::string userAgentValue(const std::string& name, const std::string& version, const std::string& model,
                                      const std::string& systemVersion, double scale);
    // The user's preferred languages: LANGUAGE, else LANG, else Chinese then English.
    static std::vector<std::string> preferredLanguages();

protected:
    // The headers of this serializer that the request does not carry yet.
    void applyDefaultHeaders(platform::URLRequest& request, const platform::URLRequest& original) const;

private:
    platform::URLHeaderFields headers_;
    unsigned style_ = 0;
    QueryStringSerialization queryStringSerialization_;
};

}  // namespace pos
