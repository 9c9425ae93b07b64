/*
 * Each single-orientation mask is 1 shifted by its InterfaceOrientation value, so 1 << value tests
 * a mask.
 */
#pragma once
// Interface and device orientations with the phone's numbering, and orientation masks.
namespace platform {

enum class InterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

// The landscape numbers are swapped against InterfaceOrientation: 3 is left here but right there,
// so a plain cast changes the side.
enum class DeviceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4, FaceUp = 5, FaceDown = 6 };

enum InterfaceOrientationMask : unsigned {
    MaskPortrait = 1 << 1,
    MaskPortraitUpsideDown = 1 << 2,
    MaskLandscapeRight = 1 << 3,
    MaskLandscapeLeft = 1 << 4,
    // 16 | 8 = 24; adding portrait's 2 gives 26 below.
    MaskLandscape = MaskLandscapeLeft | MaskLandscapeRight,
    MaskAllButUpsideDown = MaskPortrait | MaskLandscape,
    MaskAll = MaskPortrait | MaskPortraitUpsideDown | MaskLandscape,
};

inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

}  // namespace platform
