#pragma once
// The emulated reader's signature pad: answers the signature command (11 00) with the JBIG
// image of what the cardholder drew (FF35), or with what a script makes of it. A reader whose
// capability byte lacks the signature bit refuses the command as an unknown one. Used under
// the command handler's lock.
#include <optional>

#include "platform/foundation/Bytes.h"
#include "sim/reader/SignatureBitmap.h"

namespace sim {

class ReaderSignaturePad {
public:
    using Bytes = platform::Bytes;

    enum class Script {
        Drawn,      // FF35 = the JBIG image of the drawn bitmap
        Empty,      // 90 00 with an empty FF35: the cardholder confirmed an empty pad
        TimedOut,   // 8E 10: nobody signed within the time-out
        Cancelled,  // 8E 11: the cardholder pressed cancel
        Garbage,    // FF35 holds a few bytes of text, shorter than any JBIG header
        Oversized,  // FF35 holds a whole JBIG image of 2048 x 1024 pixels, larger than any
                    // signature buffer once decoded
    };

    explicit ReaderSignaturePad(bool fitted) : fitted_(fitted) {}

    Bytes answer();

    void setScript(Script script) { script_ = script; }
    bool fitted() const { return fitted_; }
    void setFitted(bool fitted) { fitted_ = fitted; }
    void setBitmap(SignatureBitmap bitmap) { bitmap_ = std::move(bitmap); }
    // Bytes answered in FF35 in place of the drawn image (the Drawn script only).
    void setFixedImage(std::optional<Bytes> image) { fixedImage_ = std::move(image); }
    const SignatureBitmap& bitmap() const { return bitmap_; }

private:
    bool fitted_;
    Script script_ = Script::Drawn;
    SignatureBitmap bitmap_ = SignatureBitmap::drawn();
    std::optional<Bytes> fixedImage_;
};

}  // namespace sim
