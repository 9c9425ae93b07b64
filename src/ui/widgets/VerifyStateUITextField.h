#pragma once
// A text field that carries the form's verdict on its content; the field never sets it.
#include "platform/ui/TextField.h"

namespace pos {

class VerifyStateUITextField : public platform::TextField {
public:
    explicit VerifyStateUITextField(const platform::Rect& frame = platform::Rect()) : TextField(frame) {}

    bool verifyLegal() const { return verifyLegal_; }
    void setVerifyLegal(bool legal) { verifyLegal_ = legal; }

private:
    bool verifyLegal_ = false;
};

}  // namespace pos
