#pragma once
// The symbols of one scan: zbar's filtered list, or every raw symbol decoded in the image.
#include <memory>
#include <vector>

namespace zbar {
struct zbar_symbol_set_s;
}

namespace pos {

class BarcodeSymbol;

class BarcodeSymbolSet {
public:
    // Null for no set; otherwise holds one reference on it and starts filtered.
    static std::shared_ptr<BarcodeSymbolSet> create(const zbar::zbar_symbol_set_s* set);
    ~BarcodeSymbolSet();
    BarcodeSymbolSet(const BarcodeSymbolSet&) = delete;
    BarcodeSymbolSet& operator=(const BarcodeSymbolSet&) = delete;

    int count() const;
    // The symbols in enumeration order: the filtered list, or the raw one.
    std::vector<std::shared_ptr<BarcodeSymbol>> symbols() const;
    // The first symbol in enumeration order, null for none.
    std::shared_ptr<BarcodeSymbol> first() const;

    bool filterSymbols() const { return filterSymbols_; }
    // Set by the set's producer before the set crosses threads; read-only afterwards.
    void setFilterSymbols(bool filter) { filterSymbols_ = filter; }
    const zbar::zbar_symbol_set_s* zbarSymbolSet() const { return set_; }

private:
    explicit BarcodeSymbolSet(const zbar::zbar_symbol_set_s* set);
    const zbar::zbar_symbol_set_s* set_;
    bool filterSymbols_ = true;
};

}  // namespace pos
