/*
 * Presents a zbar symbol set as a counted wrapper whose filter flag picks the list that counting
 * and enumeration follow. Both lists are walked with the same next call and differ in the symbol
 * they start from. Each symbol handed out is a new wrapper with its own reference.
 */
#include "barcode/BarcodeSymbolSet.h"

#include <zbar.h>

#include "barcode/BarcodeReferenceLedger.h"
#include "barcode/BarcodeSymbol.h"

using namespace zbar;

namespace pos {

std::shared_ptr<BarcodeSymbolSet> BarcodeSymbolSet::create(const zbar_symbol_set_s* set) {
    if (!set)
        return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<BarcodeSymbolSet>(new BarcodeSymbolSet(set));
}

BarcodeSymbolSet::BarcodeSymbolSet(const zbar_symbol_set_s* set) : set_(set) {
    BarcodeReferenceLedger::shared().hold(set_);
}

BarcodeSymbolSet::~BarcodeSymbolSet() { BarcodeReferenceLedger::shared().release(set_); }

namespace {
const zbar_symbol_t* firstSymbolOf(const zbar_symbol_set_t* set, bool filtered) {
    return filtered ? zbar_symbol_set_first_symbol(set) : zbar_symbol_set_first_unfiltered(set);
}
}  // namespace

int BarcodeSymbolSet::count() const {
    // zbar's stored size covers the filtered list alone, so the raw list has to be counted by
    // walking it.
    if (filterSymbols_)
        return zbar_symbol_set_get_size(set_);
    int n = 0;
    for (const zbar_symbol_t* s = firstSymbolOf(set_, false); s; s = zbar_symbol_next(s))
        ++n;
    return n;
}

std::vector<std::shared_ptr<BarcodeSymbol>> BarcodeSymbolSet::symbols() const {
    std::vector<std::shared_ptr<BarcodeSymbol>> out;
    for (const zbar_symbol_t* s = firstSymbolOf(set_, filterSymbols_); s; s = zbar_symbol_next(s))
        out.push_back(std::make_shared<BarcodeSymbol>(s));
    return out;
}

std::shared_ptr<BarcodeSymbol> BarcodeSymbolSet::first() const {
    const zbar_symbol_t* s = firstSymbolOf(set_, filterSymbols_);
    return s ? std::make_shared<BarcodeSymbol>(s) : nullptr;
}

}  // namespace pos
