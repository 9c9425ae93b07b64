#pragma once
// The secondary screens of storyboard "Other", registered by their scene identifiers: the
// print settings, the password change, the version screen, the help screen with its answers
// and guide pages, and the feedback form.
namespace pos {

class OtherScenes {
public:
    static constexpr const char* kStoryboard = "Other";
    static void registerAll();
};

}  // namespace pos
