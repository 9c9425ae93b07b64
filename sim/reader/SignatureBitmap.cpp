/*
 * Draws strokes into a packed one-bit picture and encodes it with the JBIG-KIT library. Ink goes
 * through setPixel, which drops points outside the picture, so the spare bits at the end of a row
 * stay 0 and cannot upset a comparison. jbig gives the encoder a copy of the rows and gathers its
 * output through collect.
 */
#include "sim/reader/SignatureBitmap.h"

extern "C" {
#include <jbig.h>
}

#include <algorithm>
#include <cstdlib>

namespace sim {

namespace {

// The encoder delivers its output in successive chunks, so each is appended; context is the Bytes
// object passed to jbg_enc_init.
void collect(unsigned char* start, size_t length, void* context) {
    auto* out = static_cast<platform::Bytes*>(context);
    out->insert(out->end(), start, start + length);
}

}  // namespace

// Negative sizes become 0. width_ must stay declared before rows_, since stride() reads it while
// rows_ is being sized: 256 x 80 gives 32 * 80 = 2560 bytes.
SignatureBitmap::SignatureBitmap(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      rows_(static_cast<size_t>(stride()) * static_cast<size_t>(height_), 0x00) {}

SignatureBitmap SignatureBitmap::drawn() {
    SignatureBitmap bitmap(256, 80);
    // A capital letter, a running loop of small letters and an underline.
    bitmap.drawLine(20, 60, 40, 12, 3);
    bitmap.drawLine(40, 12, 58, 60, 3);
    bitmap.drawLine(28, 40, 52, 40, 2);
    const int wave[][2] = {{70, 50}, {85, 30}, {98, 52}, {112, 28}, {126, 54}, {140, 26},
                           {156, 52}, {170, 32}, {186, 50}, {204, 24}, {222, 48}};
    for (size_t i = 0; i + 1 < std::size(wave); ++i)
        bitmap.drawLine(wave[i][0], wave[i][1], wave[i + 1][0], wave[i + 1][1], 2);
    bitmap.drawLine(16, 68, 236, 64, 2);
    return bitmap;
}

bool SignatureBitmap::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(stride()) + static_cast<size_t>(x / 8);
    return rows_[at] & (0x80 >> (x % 8));
}

void SignatureBitmap::setPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(stride()) + static_cast<size_t>(x / 8);
    rows_[at] = static_cast<uint8_t>(rows_[at] | (0x80 >> (x % 8)));
}

// Bresenham's line, each point stamped with a square pen.
void SignatureBitmap::drawLine(int x0, int y0, int x1, int y1, int pen) {
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        // The pen grows right and down from the point: pen 3 at (20, 60) inks x 20 to 22 and y 60
        // to 62. Stamping before the end test inks the last point too, and makes a zero-length
        // line one pen square.
        for (int i = 0; i < pen; ++i)
            for (int j = 0; j < pen; ++j) setPixel(x0 + i, y0 + j);
        if (x0 == x1 && y0 == y1) return;
        // Both tests use the error from before either step, so x and y can move together: (0, 0)
        // to (4, 2) passes (1, 1), (2, 1) and (3, 2).
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

int SignatureBitmap::inkCount() const {
    int count = 0;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) count += pixel(x, y) ? 1 : 0;
    return count;
}

std::optional<platform::Bytes> SignatureBitmap::jbig() const {
    if (width_ == 0 || height_ == 0) return std::nullopt;
    Bytes plane = rows_;  // the encoder takes a writable plane
    unsigned char* planes[] = {plane.data()};
    Bytes out;
    jbg_enc_state state;
    jbg_enc_init(&state, static_cast<unsigned long>(width_), static_cast<unsigned long>(height_), 1, planes, collect,
                 &out);
    // Options must be set between init and output. Stripes are 7 rows high, so 80 rows make 12
    // stripes.
    jbg_enc_options(&state, JBG_ILEAVE | JBG_SMID, JBG_TPDON | JBG_TPBON | JBG_DPON, 7, 8, 0);
    jbg_enc_out(&state);
    jbg_enc_free(&state);
    return out;
}

}  // namespace sim
