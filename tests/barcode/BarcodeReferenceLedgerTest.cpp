#include "barcode/BarcodeReferenceLedger.h"

#include <gtest/gtest.h>

#include "barcode/BarcodeImage.h"
#include "barcode/BarcodeImageScanner.h"
#include "barcode/BarcodeSymbol.h"
#include "barcode/BarcodeSymbolSet.h"
#include "support/BarcodePictures.h"

using barcode_test::Symbology;
using pos::BarcodeReferenceLedger;

namespace {

long heldReferences() { return BarcodeReferenceLedger::shared().held(); }

// Every road by which a wrapper takes a reference on a decoded symbol or set (the scanner's
// results, the image's symbols, a set's symbols and first symbol, a symbol's components)
// counts it while the wrapper lives and releases it with the wrapper.
TEST(BarcodeReferenceLedger, EveryReferenceTakenIsCountedUntilItsWrapperGoes) {
    const long before = heldReferences();
    {
        auto code = barcode_test::drawCode(Symbology::QRCode, "RZ20261213001", 4);
        ASSERT_TRUE(code);
        auto picture = barcode_test::onCanvas(*code, 320, 320, 40, 40);
        ASSERT_TRUE(picture);
        auto image = pos::BarcodeImage::fromPicture(*picture);
        ASSERT_TRUE(image);
        pos::BarcodeImageScanner scanner;
        ASSERT_EQ(scanner.scanImage(*image), 1);

        auto results = scanner.results();
        ASSERT_TRUE(results);
        EXPECT_EQ(heldReferences(), before + 1);
        auto first = results->first();
        ASSERT_TRUE(first);
        auto all = results->symbols();
        auto components = first->components();
        auto ofImage = image->symbols();
        ASSERT_TRUE(ofImage);
        const auto listed = static_cast<long>(all.size());
        const long wrappers = 3 + listed + (components ? 1 : 0);
        EXPECT_EQ(heldReferences(), before + wrappers);
        results->setFilterSymbols(false);
        for (const auto& symbol : results->symbols())
            EXPECT_EQ(heldReferences(), before + wrappers + static_cast<long>(results->count()))
                << symbol->data().value_or("");
        all.clear();
        EXPECT_EQ(heldReferences(), before + wrappers - listed);
    }
    EXPECT_EQ(heldReferences(), before);
}

}  // namespace
