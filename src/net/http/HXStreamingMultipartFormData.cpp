/*
 * Turns files, streams and memory blocks into parts of one multipart body and completes the
 * request around it. The public append methods build the part's headers and a length, then meet in
 * appendPart, which stamps the shared boundary and string encoding on the part and hands it to the
 * body stream. Finalizing comes after the last append, because it fixes the outer boundaries and
 * writes the total length into the request.
 */
#include "net/http/HXStreamingMultipartFormData.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <random>

namespace pos {

namespace {

// The same text serves as failure reason and as localized description, so a caller showing either
// one sees it.
HXErrorPtr fileURLError(const std::string& reason) {
    auto error = std::make_shared<HXError>();
    error->domain = HXNetworkErrorDomain;
    error->code = HXErrorBadURL;
    error->failureReason = reason;
    error->localizedDescription = reason;
    return error;
}

// The path of a "file://" URL, percent escapes decoded; nothing for any other URL.
std::optional<std::filesystem::path> filePath(const std::string& url) {
    const std::string prefix = "file://";
    if (url.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string raw = url.substr(prefix.size());
    std::string decoded;
    for (size_t i = 0; i < raw.size(); ++i) {
        // An escape needs two hexadecimal digits after the "%": "/a%20b" becomes "/a b", while a
        // "%" or "%2" at the end is copied as it stands. The digit test also keeps stoi from
        // throwing.
        if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
            decoded += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += raw[i];
        }
    }
    if (decoded.empty() || decoded.front() != '/') return std::nullopt;
    return std::filesystem::path(decoded);
}

}  // namespace

std::string HXStreamingMultipartFormData::createBoundary() {
    static std::random_device device;
    uint32_t first = device();
    uint32_t second = device();
    // The text takes 9 characters for the prefix and 16 for the digits, 25 in all, so it fits with
    // its terminator.
    char text[32];
    std::snprintf(text, sizeof text, "Boundary+%08X%08X", first, second);
    return text;
}

HXStreamingMultipartFormData::HXStreamingMultipartFormData(const platform::URLRequest& request, unsigned long encoding)
    : request_(request), stringEncoding_(encoding), boundary_(createBoundary()),
      bodyStream_(std::make_shared<HXMultipartBodyStream>(encoding)) {}

// The part gets its own copy of the boundary and encoding, and ownership passes to the body
// stream. The length is taken on trust from the caller; nothing here measures the body.
void HXStreamingMultipartFormData::appendPart(HXPartHeaders headers, HXHTTPBodyPart::Body body, uint64_t length) {
    auto part = std::make_shared<HXHTTPBodyPart>();
    part->stringEncoding = stringEncoding_;
    part->headers = std::move(headers);
    part->boundary = boundary_;
    part->body = std::move(body);
    part->bodyContentLength = length;
    bodyStream_->appendHTTPBodyPart(std::move(part));
}

// Uses the last path component as file name. For a URL that is no file URL the name is empty, and
// the longer overload then reports the error.
bool HXStreamingMultipartFormData::appendPartWithFileURL(const std::string& fileURL, const std::string& name, HXErrorPtr* error) {
    auto path = filePath(fileURL);
    std::string fileName = path ? path->filename().string() : std::string();
    return appendPartWithFileURL(fileURL, name, fileName, "application/octet-stream", error);
}

// Appends nothing unless the URL, the existence check and the size query all succeed. The error
// pointer may be null; the result then tells of the failure alone.
bool HXStreamingMultipartFormData::appendPartWithFileURL(const std::string& fileURL, const std::string& name,
                                                         const std::string& fileName, const std::string& mimeType,
                                                         HXErrorPtr* error) {
    auto path = filePath(fileURL);
    if (!path) {
        if (error) *error = fileURLError("Expected URL to be a file URL");
        return false;
    }
    std::error_code code;
    // A failed query also counts as absent, because the overload with an error code returns false
    // instead of throwing.
    if (!std::filesystem::exists(*path, code)) {
        if (error) *error = fileURLError("File URL not reachable.");
        return false;
    }
    // The size is measured now, while the part keeps just the path, so a file that changes
    // afterwards no longer agrees with the recorded length.
    uint64_t size = std::filesystem::file_size(*path, code);
    if (code) {
        if (error) *error = HXError::make("NSCocoaErrorDomain", 256, "The file's attributes could not be read.");
        return false;
    }
    appendPart({{"Content-Disposition", "form-data; name=\"" + name + "\"; filename=\"" + fileName + "\""},
                {"Content-Type", mimeType}},
               *path, size);
    return true;
}

// The length has to come from the caller, since the stream is not read here.
void HXStreamingMultipartFormData::appendPartWithInputStream(std::shared_ptr<platform::ByteInputStream> stream,
                                                             const std::string& name, const std::string& fileName,
                                                             uint64_t length, const std::string& mimeType) {
    appendPart({{"Content-Disposition", "form-data; name=\"" + name + "\"; filename=\"" + fileName + "\""},
                {"Content-Type", mimeType}},
               std::move(stream), length);
}

void HXStreamingMultipartFormData::appendPartWithFileData(const platform::Bytes& data, const std::string& name,
                                                          const std::string& fileName, const std::string& mimeType) {
    appendPart({{"Content-Disposition", "form-data; name=\"" + name + "\"; filename=\"" + fileName + "\""},
                {"Content-Type", mimeType}},
               data, data.size());
}

// Sends neither a file name nor a Content-Type, which marks a plain form field.
void HXStreamingMultipartFormData::appendPartWithFormData(const platform::Bytes& data, const std::string& name) {
    appendPart({{"Content-Disposition", "form-data; name=\"" + name + "\""}}, data, data.size());
}

// The caller's headers are the part's only ones; no Content-Disposition is added.
void HXStreamingMultipartFormData::appendPartWithHeaders(const HXPartHeaders& headers, const platform::Bytes& body) {
    appendPart(headers, body, body.size());
}

void HXStreamingMultipartFormData::throttleBandwidthWithPacketSize(uint64_t numberOfBytes, double delay) {
    bodyStream_->numberOfBytesInPacket = numberOfBytes;
    bodyStream_->delay = delay;
}

// Without parts the request goes back as it came, with no body stream and no multipart headers.
// Otherwise the boundaries are set before the length is asked for, so that it is taken from the
// completed arrangement of parts. The returned request shares the body stream with this object, so
// a part appended afterwards would not be counted in its Content-Length.
platform::URLRequest HXStreamingMultipartFormData::requestByFinalizingMultipartFormData() {
    if (bodyStream_->isEmpty()) return request_;
    bodyStream_->setInitialAndFinalBoundaries();
    request_.httpBodyStream = bodyStream_;
    request_.setValue("multipart/form-data; boundary=" + boundary_, "Content-Type");
    request_.setValue(std::to_string(bodyStream_->contentLength()), "Content-Length");
    return request_;
}

}  // namespace pos
