#pragma once
// Receives the signature the cardholder drew on the phone.
#include <memory>

namespace platform {
class Image;
}

namespace pos {

class SignatureCompleteDelegate {
public:
    virtual ~SignatureCompleteDelegate() = default;
    virtual void didSignature(const std::shared_ptr<platform::Image>& image) = 0;
};

}  // namespace pos
