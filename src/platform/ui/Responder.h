#pragma once
// The responder chain: first-responder status, touch handlers that pass on along the chain,
// and the input views that a text responder shows when it becomes first responder.
#include <memory>

#include "platform/ui/Touch.h"

namespace platform {

class Responder : public std::enable_shared_from_this<Responder> {
public:
    virtual ~Responder();

    virtual Responder* nextResponder() const { return nullptr; }
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // The application's first responder, null when none.
    static Responder* firstResponder();

    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // Shown in place of the keyboard, and above it, while this responder is first.
    virtual std::shared_ptr<View> inputView() const { return nullptr; }
    virtual std::shared_ptr<View> inputAccessoryView() const { return nullptr; }
    // Whether becoming first responder brings up the keyboard area.
    virtual bool wantsKeyboard() const { return false; }

protected:
    // Runs once this responder has become first, before the keyboard area is shown: what a
    // text input's delegate sets as editing begins (the keyboard's type, the bar above it) is
    // what the keyboard shows, the first time as every time.
    virtual void didBecomeFirstResponder() {}
};

}  // namespace platform
