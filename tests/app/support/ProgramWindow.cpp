/*
 * Finds and closes a program's window over an Xlib connection that lives as long as the object.
 * The lookup takes the first viewable child of the root window, and the id it returns is what the
 * close request is sent to. Built without POS_TEST_WITH_X11, the same methods report no display
 * and no window.
 */
#include "tests/app/support/ProgramWindow.h"

#ifdef POS_TEST_WITH_X11
#include <X11/Xlib.h>
#endif

namespace pos::test {

#ifdef POS_TEST_WITH_X11

namespace {

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

}  // namespace

bool ProgramWindow::available() { return true; }

// The handler is set for the whole process; Xlib's default one would exit the test on a BadWindow
// error.
ProgramWindow::ProgramWindow(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // A window that went between two looks is no fault of the test's.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

ProgramWindow::~ProgramWindow() {
    if (display_) XCloseDisplay(asDisplay(display_));
}

std::optional<ProgramWindow::Id> ProgramWindow::shown() {
    Display* display = asDisplay(display_);
    if (!display) return std::nullopt;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<Id> found;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                found = children[i];
        }
    }
    if (children) XFree(children);
    return found;
}

void ProgramWindow::close(Id window) {
    Display* display = asDisplay(display_);
    if (!display) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With NoEventMask the server delivers the event to the client that created the window. No
    // reply is awaited, so without the flush the request could stay in Xlib's buffer.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

#else

bool ProgramWindow::available() { return false; }
ProgramWindow::ProgramWindow(const std::string&) {}
ProgramWindow::~ProgramWindow() = default;
std::optional<ProgramWindow::Id> ProgramWindow::shown() { return std::nullopt; }
void ProgramWindow::close(Id) {}

#endif

}  // namespace pos::test
