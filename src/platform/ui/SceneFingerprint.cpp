/*
 * Folds the state that decides how the windows look into one 64-bit number. ofScreen mixes the
 * orientation and the first responder's address, then each window's level and the hash ofLayer
 * gets by walking that window's layer tree depth first. Order counts, so the same layers stacked
 * differently give another number. Objects are mixed in by address, so a result means something
 * only within the running process.
 */
#include "platform/ui/SceneFingerprint.h"

#include <cstring>
#include <functional>

#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// FNV-1a over the bytes of each value mixed in.
class Mixer {
public:
    // Hashes the raw bytes of the value, so T must be trivially copyable and without padding. The
    // overloads below take compound types apart into their fields.
    template <typename T>
    void add(const T& value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes) hash_ = (hash_ ^ b) * 1099511628211ull;
    }
    void add(const Rect& r) { add(r.origin.x), add(r.origin.y), add(r.size.width), add(r.size.height); }
    void add(const Point& p) { add(p.x), add(p.y); }
    void add(const Color& c) { add(c.red), add(c.green), add(c.blue), add(c.alpha); }
    // Only the affine part counts: a change confined to the rest of the matrix leaves the hash as
    // it was.
    void add(const Transform3D& t) {
        const AffineTransform a = t.affine();
        add(a.a), add(a.b), add(a.c), add(a.d), add(a.tx), add(a.ty);
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 14695981039346656037ull;
};

void mixLayer(Mixer& mix, const Layer& layer) {
    mix.add(&layer);
    mix.add(layer.hidden);
    // Changes to a hidden layer or beneath it do not move the number until it is shown.
    if (layer.hidden) return;
    mix.add(layer.bounds());
    mix.add(layer.position());
    mix.add(layer.anchorPoint());
    mix.add(layer.transform3D());
    mix.add(layer.sublayerTransform);
    mix.add(layer.opacity);
    mix.add(layer.backgroundColor);
    mix.add(layer.cornerRadius);
    mix.add(layer.masksToBounds);
    mix.add(layer.borderWidth);
    mix.add(layer.borderColor);
    mix.add(layer.shadowOpacity);
    mix.add(layer.shadowColor);
    mix.add(layer.contents.get());
    mix.add(layer.contentsGravity);
    mix.add(layer.displaySerial());
    if (auto mask = layer.mask()) mixLayer(mix, *mask);
    // The count goes in ahead of the children, so different nestings of the same layers do not run
    // together into one sequence.
    mix.add(layer.sublayers().size());
    for (const auto& sublayer : layer.sublayers()) mixLayer(mix, *sublayer);
}

}  // namespace

uint64_t SceneFingerprint::ofLayer(const Layer& layer) {
    Mixer mix;
    mixLayer(mix, layer);
    return mix.value();
}

uint64_t SceneFingerprint::ofScreen() {
    Mixer mix;
    auto& application = Application::shared();
    mix.add(application.statusBarOrientation());
    mix.add(static_cast<const void*>(Responder::firstResponder()));
    for (const auto& window : application.windows()) {
        mix.add(window->windowLevel);
        mix.add(ofLayer(*window->layer()));
    }
    return mix.value();
}

}  // namespace platform
