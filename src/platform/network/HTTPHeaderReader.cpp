/*
 * Builds a response from header lines fed one at a time. A status line starts it, further lines
 * add fields, and an empty line ends the block; feed then returns true unless the status was 1xx.
 */
#include "platform/network/HTTPHeaderReader.h"

#include <cstdlib>

namespace platform {

void HTTPHeaderReader::reset(std::string url) {
    url_ = std::move(url);
    response_.reset();
}

bool HTTPHeaderReader::feed(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        startResponse(line);
        return false;
    }
    if (!response_) return false;
    if (line.empty()) return completeBlock();
    addField(line);
    return false;
}

void HTTPHeaderReader::startResponse(const std::string& statusLine) {
    response_ = std::make_shared<HTTPURLResponse>();
    size_t space = statusLine.find(' ');
    // For "HTTP/1.1 404 Not Found" atoi starts after the first space and stops at the next, giving
    // 404.
    response_->statusCode = space == std::string::npos ? 0 : std::atoi(statusLine.c_str() + space + 1);
    response_->url = url_;
}

void HTTPHeaderReader::addField(const std::string& line) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    auto existing = response_->headers.find(name);
    // A repeated field is joined: values "a" and "b" become "a, b".
    if (existing != response_->headers.end())
        existing->second += ", " + value;
    else
        response_->headers[name] = value;
}

bool HTTPHeaderReader::completeBlock() {
    if (response_->statusCode >= 100 && response_->statusCode < 200) {
        // Interim responses are dropped, and lines are ignored until the next status line.
        response_.reset();
        return false;
    }
    response_->deriveFromHeaders();
    return true;
}

}  // namespace platform
