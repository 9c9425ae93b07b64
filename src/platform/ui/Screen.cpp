/*
 * Hands out the single Screen, built on first use.
 */
#include "platform/ui/Screen.h"

namespace platform {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

}  // namespace platform
