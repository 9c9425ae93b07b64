#pragma once
// Reads the head of an HTTP answer line by line: the status line starts a response, each
// "Name: value" line adds a header field (a repeated name joins its values with ", "), and
// the blank line ends the block. Interim (1xx) blocks are dropped, so the block that
// completes is the final answer's.
#include <memory>
#include <string>

#include "platform/network/URLResponse.h"

namespace platform {

class HTTPHeaderReader {
public:
    // Forgets any answer read so far; the next response is the one for `url`.
    void reset(std::string url);

    // Takes one header line, with or without its line end. True when the line was the blank
    // one ending a final answer's block; its media type, charset and length are then derived.
    [[nodiscard]] bool feed(std::string line);

    // The answer being read or completed; empty before a status line and after an interim block.
    const std::shared_ptr<HTTPURLResponse>& response() const { return response_; }

private:
    void startResponse(const std::string& statusLine);
    void addField(const std::string& line);
    bool completeBlock();

    std::string url_;
    std::shared_ptr<HTTPURLResponse> response_;
};

}  // namespace platform
