#pragma once
// The steps of a trade; a screen that prompts for a trade holds it through this to cancel it.
namespace pos {

class TradeProcessDelegate {
public:
    virtual ~TradeProcessDelegate() = default;
    // The operator gave up at a prompt: the trade fails with "FF20".
    virtual void cancel() = 0;
};

}  // namespace pos
