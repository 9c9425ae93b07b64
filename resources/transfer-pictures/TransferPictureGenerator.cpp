// Draws the transfer screens' pictures into the folder given as the only argument: eight
// frames of a card sliding through a reader's slot (the hint beside the card-number fields)
// and the calendar badge of the recent transfers list.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "resources/PictureSheet.h"

using namespace platform;

namespace {

const Color kSlotGrey = Color::white(0.35);
const Color kCardBlue = Color::rgb255(0, 111, 193);
const Color kStripeGold = Color::rgb255(230, 180, 60);
constexpr int kSwipeFrames = 8;

using picture_sheet::fillRounded;
using picture_sheet::Picture;

// Frame `index` of the swipe: the card moves from the right edge to the left through the slot.
void swipeFrame(GraphicsContext& c, Size s, int index) {
    const double cardWidth = s.width * 0.5;
    const double travel = s.width - cardWidth;
    const double x = travel * (1.0 - static_cast<double>(index) / (kSwipeFrames - 1));
    fillRounded(c, Rect(2, s.height * 0.55, s.width - 4, s.height * 0.35), 3, kSlotGrey);
    fillRounded(c, Rect(x, s.height * 0.12, cardWidth, s.height * 0.62), 3, kCardBlue);
    c.setFillColor(kStripeGold);
    c.fill(BezierPath::rect(Rect(x + cardWidth * 0.12, s.height * 0.28, cardWidth * 0.22, s.height * 0.16)));
}

void dateBadge(GraphicsContext& c, Size s) {
    fillRounded(c, Rect(1, 1, s.width - 2, s.height - 2), 6, Color::whiteColor());
    BezierPath top = BezierPath::roundedRect(Rect(1, 1, s.width - 2, s.height * 0.3), 6);
    c.setFillColor(kCardBlue);
    c.fill(top);
    BezierPath frame = BezierPath::roundedRect(Rect(1, 1, s.width - 2, s.height - 2), 6);
    frame.lineWidth = 1;
    c.setStrokeColor(kCardBlue);
    c.stroke(frame);
}

std::vector<Picture> transferPictures() {
    std::vector<Picture> all;
    for (int i = 0; i < kSwipeFrames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "swiper_img%04d.png", i + 1);
        all.push_back({name, {75, 30}, [i](GraphicsContext& c, Size s) { swipeFrame(c, s, i); }});
    }
    all.push_back({"transfer_record_date.png", {50, 50}, dateBadge});
    return all;
}

}  // namespace

int main(int argc, char** argv) { return picture_sheet::writeAll(argc, argv, transferPictures()); }
