#pragma once
// The two phone sizes the screens lay themselves out for.
namespace pos {

class ScreenSize {
public:
    // A phone whose main screen is 568 points on its longer side.
    static bool isFourInch();
    // Since system 7 the bars lie over the screen's content.
    static bool barsOverlay();
};

}  // namespace pos
