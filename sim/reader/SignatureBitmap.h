#pragma once
// A one-bit picture as the reader's signature pad keeps it: rows top-down, (width + 7) / 8
// bytes each, most significant bit first, 1 for ink. The pad sends it as a JBIG1 image
// (one plane, one layer), the form a bi-level JBIG decoder gives back unchanged.
#include <optional>

#include "platform/foundation/Bytes.h"

namespace sim {

class SignatureBitmap {
public:
    using Bytes = platform::Bytes;

    SignatureBitmap(int width, int height);
    // The signature the emulated cardholder draws: a few strokes on a 256 x 80 pad.
    static SignatureBitmap drawn();

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return (width_ + 7) / 8; }
    // Ink at (x, y), (0, 0) top-left; false outside the picture.
    bool pixel(int x, int y) const;
    void setPixel(int x, int y);
    // A straight stroke of the given pen width; pixels outside the picture are dropped.
    void drawLine(int x0, int y0, int x1, int y1, int pen = 2);
    int inkCount() const;
    const Bytes& rows() const { return rows_; }
    // The JBIG1 bi-level image entity of the rows; nothing when the encoder cannot take the size.
    std::optional<Bytes> jbig() const;

    bool operator==(const SignatureBitmap&) const = default;

private:
    int width_;
    int height_;
    Bytes rows_;
};

}  // namespace sim
