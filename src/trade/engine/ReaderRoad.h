#pragma once
// The rules every road to the reader passes before its first command: what a road says when
// another holds the reader (the hold itself is a ReaderHold), and whether a road that needs the
// last sign-in's keys and parameters may use them now.
#include <optional>
#include <string>

namespace pos {

class ReaderRoad {
public:
    // What a road says when it finds the reader held by another.
    static constexpr const char* kBusyText = "正在交易，请稍后再试";

    // None when a road that needs the sign-in may start now; otherwise the code it is refused
    // with, before the reader hears of it: "FF39" without a sign-in that installed every key and
    // parameter ("FF37" instead when the settings cannot be read now, so what a sign-in stored
    // is not known), and, signed in, TraceRule::launchRefusal's code (whatever the road's
    // requests would be refused later: every trace it may take, settings that take a write).
    [[nodiscard]] static std::optional<std::string> signInRefusal();
};

}  // namespace pos
