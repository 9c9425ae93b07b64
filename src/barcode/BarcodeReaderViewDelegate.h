#pragma once
// What a reader view tells its owner, on the main thread.
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"

namespace pos {

class BarcodeReaderView;
class BarcodeSymbolSet;

class BarcodeReaderViewDelegate {
public:
    virtual ~BarcodeReaderViewDelegate() = default;
    virtual void readerViewDidReadSymbols(BarcodeReaderView& view, const std::shared_ptr<BarcodeSymbolSet>& symbols,
                                          const std::shared_ptr<platform::Image>& image) = 0;
    // Optional calls: asked first whether the delegate answers them.
    virtual bool answersDidStart() const { return false; }
    virtual void readerViewDidStart(BarcodeReaderView&) {}
    virtual bool answersDidStop() const { return false; }
    // No error for a normal stop.
    virtual void readerViewDidStopWithError(BarcodeReaderView&, const std::optional<platform::Error>&) {}
};

}  // namespace pos
