/*
 * Reads a decoded symbol through zbar's C accessors on demand; nothing is copied at construction.
 * The constructor takes a reference through the ledger and the destructor gives it back, so the
 * pointer stays valid for every getter in between.
 */
#include "barcode/BarcodeSymbol.h"

#include <zbar.h>

#include <algorithm>

#include "barcode/BarcodeReferenceLedger.h"
#include "barcode/BarcodeSymbolSet.h"
#include "platform/foundation/TextEncoding.h"

using namespace zbar;

namespace pos {

BarcodeSymbol::BarcodeSymbol(const zbar_symbol_s* symbol) : symbol_(symbol) {
    BarcodeReferenceLedger::shared().hold(symbol_);
}

BarcodeSymbol::~BarcodeSymbol() { BarcodeReferenceLedger::shared().release(symbol_); }

std::string BarcodeSymbol::nameForType(int type) {
    const char* name = zbar_get_symbol_name(static_cast<zbar_symbol_type_t>(type));
    return name ? name : "";
}

int BarcodeSymbol::type() const { return zbar_symbol_get_type(symbol_); }

unsigned long BarcodeSymbol::configMask() const { return zbar_symbol_get_configs(symbol_); }

unsigned long BarcodeSymbol::modifierMask() const { return zbar_symbol_get_modifiers(symbol_); }

std::optional<std::string> BarcodeSymbol::data() const {
    const char* bytes = zbar_symbol_get_data(symbol_);
    if (!bytes)
        return std::nullopt;
    // The length comes from zbar and not from a terminator, so text with embedded zero bytes is
    // kept whole.
    std::string text(bytes, zbar_symbol_get_data_length(symbol_));
    if (!platform::TextEncoding::isValidUtf8(text))
        return std::nullopt;
    return text;
}

int BarcodeSymbol::quality() const { return zbar_symbol_get_quality(symbol_); }

int BarcodeSymbol::count() const { return zbar_symbol_get_count(symbol_); }

int BarcodeSymbol::orientation() const { return zbar_symbol_get_orientation(symbol_); }

std::shared_ptr<BarcodeSymbolSet> BarcodeSymbol::components() const {
    // A symbol without a component set gives null; otherwise the new wrapper holds its own
    // reference on the set.
    return BarcodeSymbolSet::create(zbar_symbol_get_components(symbol_));
}

platform::Rect BarcodeSymbol::bounds() const {
    unsigned n = zbar_symbol_get_loc_size(symbol_);
    if (n == 0)
        return platform::Rect::null();
    // Point 0 seeds both extremes, so a single point gives a rectangle of zero size. Points (10,
    // 20), (50, 22) and (48, 60) give origin (10, 20) and size 40 by 40.
    int minX = zbar_symbol_get_loc_x(symbol_, 0), maxX = minX;
    int minY = zbar_symbol_get_loc_y(symbol_, 0), maxY = minY;
    for (unsigned i = 1; i < n; ++i) {
        int x = zbar_symbol_get_loc_x(symbol_, i), y = zbar_symbol_get_loc_y(symbol_, i);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    return platform::Rect(minX, minY, maxX - minX, maxY - minY);
}

}  // namespace pos
