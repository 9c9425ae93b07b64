#pragma once
// A zbar image scanner with its per-symbology configuration and inter-frame result cache,
// and the object lock that every user takes around configuration, scanning and results.
// The zbar scanner stays inside this class and scans with no data handler, so no code of ours
// runs while zbar scans: whatever is allocated inside zbar_scan_image is zbar's own (the fuzz
// runs' leak check relies on it, see scripts/lsan-suppressions.txt).
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zbar {
struct zbar_image_scanner_s;
}

namespace pos {

class BarcodeImage;
class BarcodeSymbolSet;

class BarcodeImageScanner {
public:
    // zbar configuration numbers: every symbology, and the scan densities (a density of n
    // scans every n-th pixel row or column).
    static constexpr int kAllSymbologies = 0;
    static constexpr int kConfigXDensity = 256;
    static constexpr int kConfigYDensity = 257;

    BarcodeImageScanner();
    ~BarcodeImageScanner();
    BarcodeImageScanner(const BarcodeImageScanner&) = delete;
    BarcodeImageScanner& operator=(const BarcodeImageScanner&) = delete;

    // Turns the result cache on or off; either way zbar's cache is emptied.
    void setEnableCache(bool enable);
    bool enableCache() const { return enableCache_; }
    std::shared_ptr<BarcodeSymbolSet> results() const;
    // One setting such as "qrcode.disable"; a text that does not parse is ignored.
    void parseConfig(const std::string& config);
    void setSymbology(int symbology, int config, int value);
    // The number of new symbols zbar reports for the image, 0 for none, negative on error.
    int scanImage(BarcodeImage& image);
    // The last value this object set for the pair (zbar does not report densities back); -1 for none.
    int config(int symbology, int config) const;

    // The object lock (recursive): the camera queue scans while the main thread configures.
    std::recursive_mutex& lock() { return lock_; }

private:
    zbar::zbar_image_scanner_s* scanner_;
    bool enableCache_ = false;
    std::map<std::pair<int, int>, int> configured_;
    std::recursive_mutex lock_;
};

}  // namespace pos
