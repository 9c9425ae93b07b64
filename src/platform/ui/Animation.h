#pragma once
// Layer animation records: basic, key-frame, transition and group animations. They do not
// change the layer's values (the final state is set by the caller); they run for their
// duration on the platform clock and then tell their delegate that they stopped.
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace platform {

class Animation;

class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(Animation&) {}
    virtual void animationDidStop(Animation&, bool /*finished*/) {}
};

enum class TimingFunction { Default, Linear, EaseIn, EaseOut, EaseInEaseOut };
enum class FillMode { Removed, Forwards, Backwards, Both };

// A list of numbers animates a property that is a list, such as a gradient's locations.
using AnimationValue =
    std::variant<std::monostate, double, Point, Size, Rect, Color, AffineTransform, BezierPath, std::vector<double>>;

class Animation {
public:
    virtual ~Animation() = default;

    double duration = 0.25;
    double beginTime = 0;  // delay from when it is added, in seconds
    double speed = 1;
    double repeatCount = 0;  // infinity repeats for ever
    bool autoreverses = false;
    bool removedOnCompletion = true;
    FillMode fillMode = FillMode::Removed;
    TimingFunction timingFunction = TimingFunction::Default;
    // Kept alive by the animation, as on the phone.
    std::shared_ptr<AnimationDelegate> delegate;

    static constexpr double forever = std::numeric_limits<double>::infinity();
    // Seconds from start to stop (infinity when repeating for ever).
    virtual double activeDuration() const;
};

class PropertyAnimation : public Animation {
public:
    std::string keyPath;
};

class BasicAnimation : public PropertyAnimation {
public:
    static std::shared_ptr<BasicAnimation> withKeyPath(const std::string& keyPath);
    AnimationValue fromValue;
    AnimationValue toValue;
    AnimationValue byValue;
};

class KeyframeAnimation : public PropertyAnimation {
public:
    static std::shared_ptr<KeyframeAnimation> withKeyPath(const std::string& keyPath);
    std::vector<AnimationValue> values;
    std::vector<double> keyTimes;
    std::vector<TimingFunction> timingFunctions;
    std::shared_ptr<BezierPath> path;
    std::string calculationMode = "linear";
};

// A transition of a layer's whole content: "fade", "push", "moveIn", "reveal" or a custom
// type; subtype "fromLeft", "fromRight", "fromTop", "fromBottom".
class TransitionAnimation : public Animation {
public:
    static std::shared_ptr<TransitionAnimation> withType(const std::string& type, const std::string& subtype = "");
    std::string type = "fade";
    std::string subtype;
};

class AnimationGroup : public Animation {
public:
    std::vector<std::shared_ptr<Animation>> animations;
};

}  // namespace platform
