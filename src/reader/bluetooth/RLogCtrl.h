#pragma once
// The reader library's process-wide log switch and its log writer.
#include <functional>

namespace pos {

class RLogCtrl {
public:
    // Stores the flag and installs the crash handler (on every call, on or off).
    static void switchLog(bool on);
    static bool isLogOn();
    // printf-style; writes one line when logging is on, nothing otherwise.
    static void makeLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

    RLogCtrl() = delete;
};

}  // namespace pos
