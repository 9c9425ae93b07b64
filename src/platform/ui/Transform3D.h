#pragma once
// A layer's 4 x 4 transform (row vectors, as the phone's layers use it), with rotations about
// any axis and the perspective entry m34. Drawing uses its flat (affine) part.
#include "platform/graphics/AffineTransform.h"

namespace platform {

struct Transform3D {
    double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

    bool operator==(const Transform3D&) const = default;

    static Transform3D identity() { return {}; }
    static Transform3D translation(double tx, double ty, double tz);
    static Transform3D scale(double sx, double sy, double sz);
    // Rotation by the angle (radians) about the axis (x, y, z).
    static Transform3D rotation(double angle, double x, double y, double z);
    static Transform3D fromAffine(const AffineTransform& t);

    bool isIdentity() const { return *this == Transform3D{}; }
    // this followed by other.
    Transform3D concat(const Transform3D& other) const;
    Transform3D translated(double tx, double ty, double tz) const { return translation(tx, ty, tz).concat(*this); }
    Transform3D scaled(double sx, double sy, double sz) const { return scale(sx, sy, sz).concat(*this); }
    Transform3D rotated(double angle, double x, double y, double z) const { return rotation(angle, x, y, z).concat(*this); }
    bool isAffine() const;
    AffineTransform affine() const { return {m11, m12, m21, m22, m41, m42}; }
};

}  // namespace platform
