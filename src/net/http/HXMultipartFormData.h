#pragma once
// What a caller's body-building callback may do with a multipart form: append parts from
// files, streams or bytes, and throttle the upload.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/http/HXError.h"
#include "platform/foundation/Bytes.h"
#include "platform/network/ByteInputStream.h"

namespace pos {

using HXPartHeaders = std::vector<std::pair<std::string, std::string>>;

class HXMultipartFormData {
public:
    virtual ~HXMultipartFormData() = default;

    // A file URL ("file:///..."); the file name is its last path component and the type
    // "application/octet-stream". False with an error when the file cannot be used.
    virtual bool appendPartWithFileURL(const std::string& fileURL, const std::string& name, HXErrorPtr* error) = 0;
    virtual bool appendPartWithFileURL(const std::string& fileURL, const std::string& name, const std::string& fileName,
                                       const std::string& mimeType, HXErrorPtr* error) = 0;
    virtual void appendPartWithInputStream(std::shared_ptr<platform::ByteInputStream> stream, const std::string& name,
                                           const std::string& fileName, uint64_t length, const std::string& mimeType) = 0;
    virtual void appendPartWithFileData(const platform::Bytes& data, const std::string& name, const std::string& fileName,
                                        const std::string& mimeType) = 0;
    virtual void appendPartWithFormData(const platform::Bytes& data, const std::string& name) = 0;
    virtual void appendPartWithHeaders(const HXPartHeaders& headers, const platform::Bytes& body) = 0;
    // Limits how many part reads one read of the body may start, and pauses after each.
    virtual void throttleBandwidthWithPacketSize(uint64_t numberOfBytes, double delay) = 0;
};

}  // namespace pos
