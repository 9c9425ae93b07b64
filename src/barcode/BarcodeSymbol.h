#pragma once
// One decoded bar code: its type, text, quality, location and components.
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"

namespace zbar {
struct zbar_symbol_s;
}

namespace pos {

class BarcodeSymbolSet;

class BarcodeSymbol {
public:
    // zbar's symbol type of a QR code.
    static constexpr int kTypeQRCode = 64;

    // Takes one reference on the symbol (which must exist) for the object's lifetime.
    explicit BarcodeSymbol(const zbar::zbar_symbol_s* symbol);
    ~BarcodeSymbol();
    BarcodeSymbol(const BarcodeSymbol&) = delete;
    BarcodeSymbol& operator=(const BarcodeSymbol&) = delete;

    static std::string nameForType(int type);

    int type() const;
    std::string typeName() const { return nameForType(type()); }
    unsigned long configMask() const;
    unsigned long modifierMask() const;
    // None when the decoded bytes are not valid UTF-8.
    std::optional<std::string> data() const;
    int quality() const;
    int count() const;
    int orientation() const;
    std::shared_ptr<BarcodeSymbolSet> components() const;
    // The smallest rectangle holding every location point, in image pixels; the null
    // rectangle for a symbol without location.
    platform::Rect bounds() const;
    const zbar::zbar_symbol_s* zbarSymbol() const { return symbol_; }

private:
    const zbar::zbar_symbol_s* symbol_;
};

}  // namespace pos
