#include "barcode/BarcodeImageScanner.h"

#include <zbar.h>

#include "barcode/BarcodeImage.h"
#include "barcode/BarcodeSymbolSet.h"

using namespace zbar;

namespace pos {

BarcodeImageScanner::BarcodeImageScanner() : scanner_(zbar_image_scanner_create()) {}

BarcodeImageScanner::~BarcodeImageScanner() {
    // Turning the cache off hands its entries back to the scanner's own pools, which the
    // scanner frees; entries still in the cache when it is destroyed would be lost.
    zbar_image_scanner_enable_cache(scanner_, 0);
    zbar_image_scanner_destroy(scanner_);
}

void BarcodeImageScanner::setEnableCache(bool enable) {
    enableCache_ = enable;
    zbar_image_scanner_enable_cache(scanner_, enable ? 1 : 0);
}

std::shared_ptr<BarcodeSymbolSet> BarcodeImageScanner::results() const {
    return BarcodeSymbolSet::create(zbar_image_scanner_get_results(scanner_));
}

void BarcodeImageScanner::parseConfig(const std::string& config) {
    zbar_symbol_type_t symbology = ZBAR_NONE;
    zbar_config_t setting = ZBAR_CFG_ENABLE;
    int value = 0;
    if (zbar_parse_config(config.c_str(), &symbology, &setting, &value) == 0)
        zbar_image_scanner_set_config(scanner_, symbology, setting, value);
}

void BarcodeImageScanner::setSymbology(int symbology, int config, int value) {
    configured_[{symbology, config}] = value;
    zbar_image_scanner_set_config(scanner_, static_cast<zbar_symbol_type_t>(symbology),
                                  static_cast<zbar_config_t>(config), value);
}

int BarcodeImageScanner::config(int symbology, int config) const {
    auto found = configured_.find({symbology, config});
    return found == configured_.end() ? -1 : found->second;
}

int BarcodeImageScanner::scanImage(BarcodeImage& image) {
    // Results are read after the scan, never handed to a data handler: the leak check of the
    // fuzz runs takes whatever is allocated inside zbar_scan_image for zbar's own, so no code of
    // ours may run there.
    zbar_image_scanner_set_data_handler(scanner_, nullptr, nullptr);
    return zbar_scan_image(scanner_, image.barcodeImage());
}

}  // namespace pos
