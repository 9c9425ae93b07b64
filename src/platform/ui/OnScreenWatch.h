#pragma once
// The views that animate on a clock of their own (the frames of an image view, the spokes of
// the busy indicator) while they can be seen. Each time the main loop has done its work and is
// about to sleep, every one of them follows the screen again: one that a view raised over it
// now covers whole stops, one uncovered goes on. Nothing runs on a clock for it, and the loop
// is watched only while a view is registered.
namespace platform {

class View;

class OnScreenWatch {
public:
    // Main thread. The view is not retained: it is removed before it goes.
    static void add(View* view);
    static void remove(View* view);

    OnScreenWatch() = delete;
};

}  // namespace platform
