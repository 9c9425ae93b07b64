#pragma once
// A clear view over a whole container while it slides shut: it takes every touch there (a
// double tap's second one reaches nothing under it) and lets desktop keys pass.
#include <memory>

#include "platform/ui/View.h"

namespace pos {

class ClosingCover {
public:
    // Covers the root's whole bounds, above everything in it.
    void cover(const std::shared_ptr<platform::View>& root);
    void uncover();

private:
    std::shared_ptr<platform::View> view_;
};

}  // namespace pos
