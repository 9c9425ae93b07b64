/*
 * Pairs each change of a zbar reference count with the same change of one process-wide counter, so
 * that balanced holds and releases bring it back to zero.
 */
#include "barcode/BarcodeReferenceLedger.h"

#include <zbar.h>

using namespace zbar;

namespace pos {

BarcodeReferenceLedger& BarcodeReferenceLedger::shared() {
    static BarcodeReferenceLedger ledger;
    return ledger;
}

void BarcodeReferenceLedger::hold(const zbar_symbol_s* symbol) {
    zbar_symbol_ref(symbol, 1);
    // Relaxed order is enough, since the counter is a plain tally and orders no other memory.
    held_.fetch_add(1, std::memory_order_relaxed);
}

void BarcodeReferenceLedger::release(const zbar_symbol_s* symbol) {
    zbar_symbol_ref(symbol, -1);
    held_.fetch_sub(1, std::memory_order_relaxed);
}

void BarcodeReferenceLedger::hold(const zbar_symbol_set_s* set) {
    zbar_symbol_set_ref(set, 1);
    held_.fetch_add(1, std::memory_order_relaxed);
}

void BarcodeReferenceLedger::release(const zbar_symbol_set_s* set) {
    zbar_symbol_set_ref(set, -1);
    held_.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace pos
