#pragma once
// The transfer screens as the scenes of the "SuperTransfer" storyboard (the payee screen is
// its initial scene) and the segues between them.
namespace pos {

class TransferScenes {
public:
    static constexpr const char* kStoryboard = "SuperTransfer";
    static void registerAll();
};

}  // namespace pos
