/*
 * Picks the signature answer from the script, after the fitted check, so an unfitted pad refuses
 * under every script. A fixed image replaces the drawn one only under Drawn.
 */
#include "sim/reader/ReaderSignaturePad.h"

#include "sim/reader/ReaderAnswer.h"

namespace sim {

platform::Bytes ReaderSignaturePad::answer() {
    if (!fitted_) return ReaderAnswer::unsupported();
    switch (script_) {
        case Script::Drawn: {
            // A bitmap without width or height has no JBIG image, so FF35 goes out empty.
            const Bytes image = fixedImage_ ? *fixedImage_ : bitmap_.jbig().value_or(Bytes{});
            return ReaderAnswer::ok(ReaderAnswer::tlv("ff35", image));
        }
        case Script::Empty: return ReaderAnswer::ok(ReaderAnswer::tlv("ff35", {}));
        case Script::TimedOut: return ReaderAnswer::timedOut();
        case Script::Cancelled: return ReaderAnswer::cancelled();
        case Script::Garbage:
            return ReaderAnswer::ok(ReaderAnswer::tlv("ff35", ReaderAnswer::ascii("not an image")));
        case Script::Oversized: {
            SignatureBitmap huge(2048, 1024);
            huge.drawLine(0, 0, 2047, 1023, 4);
            return ReaderAnswer::ok(ReaderAnswer::tlv("ff35", huge.jbig().value_or(Bytes{})));
        }
    }
    // Reached only if script_ holds a value outside the enum.
    return ReaderAnswer::unsupported();
}

}  // namespace sim
