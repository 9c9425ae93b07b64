#pragma once
// Stops the process on a programming error of a bitmap caller, with the reason on stderr.
namespace pos {

class BitmapAssertion {
public:
    static void require(bool condition, const char* reason);
};

}  // namespace pos
