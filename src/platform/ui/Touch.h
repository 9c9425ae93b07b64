#pragma once
// One finger on the screen and the event that carries the touches of one moment.
#include <memory>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/graphics/Geometry.h"

namespace platform {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
    TimePoint timestamp;
    // Location in the window's coordinates, now and at the previous event.
    Point windowLocation;
    Point previousWindowLocation;
    std::weak_ptr<View> view;  // the view hit when the touch began
    std::weak_ptr<Window> window;

    // Location in a view's coordinates (the window's for a null view).
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

// What an event carries: touches, or a desktop key pressed (a key is hit tested as a tap on the
// control that answers to it).
enum class EventType { Touches, Presses };

class Event {
public:
    EventType type = EventType::Touches;
    TouchSet touches;
    TimePoint timestamp;
    TouchSet touchesForView(const View* view) const;
};

}  // namespace platform
