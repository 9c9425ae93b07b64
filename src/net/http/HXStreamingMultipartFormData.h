/*
 * One object serves one request: the boundary and string encoding chosen at construction apply to
 * each part added through the append methods. The file variants can fail and say so through their
 * result, while the others take their data as given. The finalizing call belongs after the last
 * append, since the request's length is computed there.
 */
#pragma once
// Builds a multipart/form-data request: collects parts into a body stream and fits the
// request with it and with its Content-Type and Content-Length.
#include <memory>
#include <string>

#include "net/http/HXMultipartBodyStream.h"
#include "net/http/HXMultipartFormData.h"
#include "platform/network/URLRequest.h"

namespace pos {

class HXStreamingMultipartFormData : public HXMultipartFormData {
public:
    HXStreamingMultipartFormData(const platform::URLRequest& request, unsigned long stringEncoding);

    bool appendPartWithFileURL(const std::string& fileURL, const std::string& name, HXErrorPtr* error) override;
    bool appendPartWithFileURL(const std::string& fileURL, const std::string& name, const std::string& fileName,
                               const std::string& mimeType, HXErrorPtr* error) override;
    void appendPartWithInputStream(std::shared_ptr<platform::ByteInputStream> stream, const std::string& name,
                                   const std::string& fileName, uint64_t length, const std::string& mimeType) override;
    void appendPartWithFileData(const platform::Bytes& data, const std::string& name, const std::string& fileName,
                                const std::string& mimeType) override;
    void appendPartWithFormData(const platform::Bytes& data, const std::string& name) override;
    void appendPartWithHeaders(const HXPartHeaders& headers, const platform::Bytes& body) override;
    void throttleBandwidthWithPacketSize(uint64_t numberOfBytes, double delay) override;

    // Returns a copy of the request whose body is the stream held here, not a copy of the stream.
    platform::URLRequest requestByFinalizingMultipartFormData();

    const std::string& boundary() const { return boundary_; }
    const std::shared_ptr<HXMultipartBodyStream>& bodyStream() const { return bodyStream_; }

    // "Boundary+" and sixteen upper-case hexadecimal digits from two random numbers.
    static std::string createBoundary();

private:
    // The common end of the append methods; the length must be the number of body bytes, without
    // headers or boundaries.
    void appendPart(HXPartHeaders headers, HXHTTPBodyPart::Body body, uint64_t length);

    platform::URLRequest request_;
    unsigned long stringEncoding_;
    // Written into the parts and the Content-Type header alike, so it must not change once a part
    // exists.
    std::string boundary_;
    std::shared_ptr<HXMultipartBodyStream> bodyStream_;
};

}  // namespace pos
