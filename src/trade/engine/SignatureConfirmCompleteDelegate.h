#pragma once
// Receives the signature once the cardholder has confirmed it.
#include <memory>

namespace platform {
class Image;
}

namespace pos {

class SignatureConfirmCompleteDelegate {
public:
    virtual ~SignatureConfirmCompleteDelegate() = default;
    virtual void didSignatureConfirm(const std::shared_ptr<platform::Image>& image) = 0;
};

}  // namespace pos
