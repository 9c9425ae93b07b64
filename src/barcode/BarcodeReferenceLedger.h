#pragma once
// Counts the references the wrappers hold on zbar's decoded symbols and symbol sets. Those
// objects are allocated inside zbar's scan, where the fuzz runs' leak check is told to look
// away (zbar itself loses blocks there), so a reference the project never releases is not
// seen by that check: it is seen here, as a count that does not return to zero once every
// wrapper is gone.
// The wrappers take and drop every reference through here; no other code of ours calls
// zbar_symbol_ref or zbar_symbol_set_ref.
#include <atomic>

namespace zbar {
struct zbar_symbol_s;
struct zbar_symbol_set_s;
}  // namespace zbar

namespace pos {

class BarcodeReferenceLedger {
public:
    static BarcodeReferenceLedger& shared();

    void hold(const zbar::zbar_symbol_s* symbol);
    void release(const zbar::zbar_symbol_s* symbol);
    void hold(const zbar::zbar_symbol_set_s* set);
    void release(const zbar::zbar_symbol_set_s* set);
    // References taken and not yet released, over every thread.
    long held() const { return held_.load(std::memory_order_relaxed); }

private:
    BarcodeReferenceLedger() = default;
    std::atomic<long> held_{0};
};

}  // namespace pos
