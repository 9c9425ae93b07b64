// The member system peer's request head of arbitrary bytes: read or refused without reading
// outside the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/member/MemberHttpListener.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string head(reinterpret_cast<const char*>(data), size);
    sim::MemberHttpListener::Request request;
    size_t contentLength = 0;
    (void)sim::MemberHttpListener::parseHead(head, request, contentLength);
    (void)sim::MemberHttpListener::percentDecoded(head);
    return 0;
}
