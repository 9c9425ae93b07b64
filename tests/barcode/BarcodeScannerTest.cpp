/*
 * Draws codes into pictures in memory, turns them into grey images and runs them through the image
 * scanner, then checks the symbols that come back. A scan returns how many symbols it reports, and
 * the results are fetched from the scanner as a separate set. That set can show the filtered list
 * or the raw one and stays valid after further scans. The tests also cover the cache across
 * repeated frames, the scanner's settings and the names of symbol types.
 */
#include "barcode/BarcodeImageScanner.h"

#include <gtest/gtest.h>

#include "barcode/BarcodeImage.h"
#include "barcode/BarcodeSymbol.h"
#include "barcode/BarcodeSymbolSet.h"
#include "support/BarcodePictures.h"

using barcode_test::Symbology;
using pos::BarcodeImage;
using pos::BarcodeImageScanner;
using pos::BarcodeSymbol;

namespace {

// A missing picture is recorded as a failure and gives null. EXPECT is used because gtest's ASSERT
// macros return without a value and so cannot stand in a function that returns one.
std::shared_ptr<BarcodeImage> greyOf(const std::shared_ptr<platform::Image>& picture) {
    EXPECT_TRUE(picture);
    return picture ? BarcodeImage::fromPicture(*picture) : nullptr;
}

TEST(BarcodeScannerRead, Code128PictureIsReadWithItsTextAndPlace) {
    auto code = barcode_test::drawCode(Symbology::Code128, "RZ20261213001", 3);
    ASSERT_TRUE(code);
    auto picture = barcode_test::onCanvas(*code, 640, 480, 100, 150);
    ASSERT_TRUE(picture);
    BarcodeImageScanner scanner;
    auto image = greyOf(picture);
    ASSERT_EQ(scanner.scanImage(*image), 1);
    auto results = scanner.results();
    ASSERT_TRUE(results);
    ASSERT_EQ(results->count(), 1);
    auto symbol = results->first();
    EXPECT_EQ(symbol->data(), "RZ20261213001");
    EXPECT_EQ(symbol->typeName(), "CODE-128");
    EXPECT_GT(symbol->quality(), 0);
    // The code was drawn at (100, 150), so the bounds must be in coordinates of the whole picture
    // and stay inside the code's area. The width check below rules out a box that is inside but
    // far too narrow.
    platform::Rect inPicture(100, 150, code->pixelWidth(), code->pixelHeight());
    EXPECT_TRUE(inPicture.contains(symbol->bounds())) << symbol->bounds().origin.x << "," << symbol->bounds().origin.y;
    EXPECT_GT(symbol->bounds().width(), code->pixelWidth() / 2);
}

TEST(BarcodeScannerRead, QRCodeHasTypeSixtyFour) {
    auto image = greyOf(barcode_test::drawCode(Symbology::QRCode, "https://example.invalid/order/7", 4));
    BarcodeImageScanner scanner;
    ASSERT_EQ(scanner.scanImage(*image), 1);
    // The set is a temporary that is gone after this statement; the symbol is held by its own
    // pointer and stays usable.
    auto symbol = scanner.results()->first();
    EXPECT_EQ(symbol->type(), BarcodeSymbol::kTypeQRCode);
    EXPECT_EQ(symbol->data(), "https://example.invalid/order/7");
}

TEST(BarcodeScannerRead, PictureWithoutCodeGivesAnEmptySet) {
    BarcodeImageScanner scanner;
    auto image = greyOf(barcode_test::plainPicture(320, 240));
    EXPECT_EQ(scanner.scanImage(*image), 0);
    // Finding nothing gives a set with no symbols, not a null set; the null appears one step
    // later, from first().
    auto results = scanner.results();
    ASSERT_TRUE(results);
    EXPECT_EQ(results->count(), 0);
    EXPECT_TRUE(results->symbols().empty());
    EXPECT_FALSE(results->first());
}

// With the cache on, zbar reports a code once it has been seen in several frames and then
// not again while it stays in view; switching the cache (either way) empties it.
TEST(BarcodeScannerCache, CodeInViewIsReportedOnceUntilTheCacheIsEmptied) {
    auto image = greyOf(barcode_test::drawCode(Symbology::Code128, "CACHE-1", 3));
    BarcodeImageScanner scanner;
    scanner.setEnableCache(true);
    int reported = 0;
    // Twelve frames leave room for the sightings needed before the first report and for further
    // frames in which the code must stay silent. Each frame with a report adds one, so a repeat
    // would give 2 or more.
    for (int frame = 0; frame < 12; ++frame)
        reported += scanner.scanImage(*image) > 0 ? 1 : 0;
    EXPECT_EQ(reported, 1);
    // The raw list still holds the code of every frame that sees it.
    auto raw = scanner.results();
    raw->setFilterSymbols(false);
    EXPECT_EQ(raw->count(), 1);
    // Turning the filter off on `raw` does not carry over: a newly fetched set filters again and
    // is empty, because the last frame reported nothing.
    auto filtered = scanner.results();
    EXPECT_EQ(filtered->count(), 0);

    // The cache is on already; the call matters because it empties it. Without it the second loop
    // would report 0.
    scanner.setEnableCache(true);
    reported = 0;
    for (int frame = 0; frame < 12; ++frame)
        reported += scanner.scanImage(*image) > 0 ? 1 : 0;
    EXPECT_EQ(reported, 1);
}

// Results travel to another thread after the scanner has moved on: they keep their symbols.
TEST(BarcodeScannerLifetime, ResultsOutliveTheNextScanAndTheScanner) {
    auto first = greyOf(barcode_test::drawCode(Symbology::Code128, "FIRST", 3));
    auto second = greyOf(barcode_test::drawCode(Symbology::Code128, "SECOND", 3));
    std::shared_ptr<pos::BarcodeSymbolSet> kept;
    {
        // The inner scope destroys the scanner, and the first image is dropped after it, so `kept`
        // has to hold its symbols without either.
        BarcodeImageScanner scanner;
        ASSERT_EQ(scanner.scanImage(*first), 1);
        kept = scanner.results();
        ASSERT_EQ(scanner.scanImage(*second), 1);
        EXPECT_EQ(scanner.results()->first()->data(), "SECOND");
    }
    first.reset();
    ASSERT_EQ(kept->count(), 1);
    EXPECT_EQ(kept->first()->data(), "FIRST");
}

TEST(BarcodeScannerConfig, DensitiesAndParsedSettingsApply) {
    BarcodeImageScanner scanner;
    // The two densities differ so that a mix-up of the axes would show.
    scanner.setSymbology(BarcodeImageScanner::kAllSymbologies, BarcodeImageScanner::kConfigXDensity, 3);
    scanner.setSymbology(BarcodeImageScanner::kAllSymbologies, BarcodeImageScanner::kConfigYDensity, 2);
    EXPECT_EQ(scanner.config(0, BarcodeImageScanner::kConfigXDensity), 3);
    EXPECT_EQ(scanner.config(0, BarcodeImageScanner::kConfigYDensity), 2);

    auto image = greyOf(barcode_test::drawCode(Symbology::Code128, "OFF", 3));
    scanner.parseConfig("code128.disable");
    // An unknown setting is passed over: it does not throw, and the disable before it still holds
    // in the scan below.
    scanner.parseConfig("no such setting at all");
    EXPECT_EQ(scanner.scanImage(*image), 0);
    // The same image is read again once the type is enabled, so the 0 before came from the setting
    // and not from the picture.
    scanner.parseConfig("code128.enable");
    EXPECT_EQ(scanner.scanImage(*image), 1);
}

TEST(BarcodeScannerSymbol, NamesOfTypes) {
    EXPECT_EQ(BarcodeSymbol::nameForType(BarcodeSymbol::kTypeQRCode), "QR-Code");
    EXPECT_EQ(BarcodeSymbol::nameForType(128), "CODE-128");
}

}  // namespace
