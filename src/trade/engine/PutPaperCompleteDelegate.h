#pragma once
// The answer of the paper-out prompt.
namespace pos {

class PutPaperCompleteDelegate {
public:
    virtual ~PutPaperCompleteDelegate() = default;
    // Paper reloaded: print again.
    virtual void didPutPaper() = 0;
    // The operator gives up printing.
    virtual void cancelPutPaper() = 0;
};

}  // namespace pos
