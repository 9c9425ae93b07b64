#pragma once
// What the progress overlay tells its delegate: that it has hidden.
namespace pos {

class ProgressOverlay;

class ProgressOverlayDelegate {
public:
    virtual ~ProgressOverlayDelegate() = default;
    virtual void hudWasHidden(ProgressOverlay& /*hud*/) {}
};

}  // namespace pos
