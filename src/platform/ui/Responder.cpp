/*
 * Tracks the one responder that has the focus, keeps the keyboard informed of it, and passes
 * touches up the responder chain. The focus is a single pointer shared by all responders, so
 * taking it means the present holder has to give it up first.
 */
#include "platform/ui/Responder.h"

#include "platform/ui/Keyboard.h"

namespace platform {

namespace {
Responder* currentFirstResponder = nullptr;
}

// Clears the shared pointer so it does not outlive the object. canResignFirstResponder() is not
// asked, as destruction cannot be refused.
Responder::~Responder() {
    if (currentFirstResponder == this) {
        currentFirstResponder = nullptr;
        Keyboard::firstResponderChanged(nullptr);
    }
}

Responder* Responder::firstResponder() { return currentFirstResponder; }

bool Responder::isFirstResponder() const { return currentFirstResponder == this; }

bool Responder::becomeFirstResponder() {
    if (currentFirstResponder == this) return true;
    if (!canBecomeFirstResponder()) return false;
    // Asked only after this responder has agreed, so a refusal above leaves the current editing
    // untouched. A holder that will not resign keeps the focus.
    if (currentFirstResponder && !currentFirstResponder->resignFirstResponder()) return false;
    // Set before the callback, which can therefore already see this responder as first.
    currentFirstResponder = this;
    didBecomeFirstResponder();
    // Editing may have ended (or moved on) as it began: the keyboard then follows that.
    if (currentFirstResponder == this) Keyboard::firstResponderChanged(this);
    return true;
}

bool Responder::resignFirstResponder() {
    // Not having the focus counts as success.
    if (currentFirstResponder != this) return true;
    if (!canResignFirstResponder()) return false;
    currentFirstResponder = nullptr;
    Keyboard::firstResponderChanged(nullptr);
    return true;
}

// By default each touch phase climbs to the next responder until one overrides it; at the end of
// the chain it is dropped.
void Responder::touchesBegan(const TouchSet& t, const Event& e) {
    if (auto* n = nextResponder()) n->touchesBegan(t, e);
}
void Responder::touchesMoved(const TouchSet& t, const Event& e) {
    if (auto* n = nextResponder()) n->touchesMoved(t, e);
}
void Responder::touchesEnded(const TouchSet& t, const Event& e) {
    if (auto* n = nextResponder()) n->touchesEnded(t, e);
}
void Responder::touchesCancelled(const TouchSet& t, const Event& e) {
    if (auto* n = nextResponder()) n->touchesCancelled(t, e);
}

}  // namespace platform
