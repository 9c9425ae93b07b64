#pragma once
// One road's hold on the reader (a trade, a card-number read, a firmware load, a log-in, a
// partner's call): one road at a time in the whole app; the hold's end gives the reader back,
// once, and a moved-from hold gives back nothing.
#include <optional>

namespace pos {

class ReaderHold {
public:
    // The hold for a road, taken in one step so that of two roads one gets it; none, nothing
    // taken, while another road holds the reader.
    [[nodiscard]] static std::optional<ReaderHold> take();
    // True while some road holds the reader.
    [[nodiscard]] static bool isHeld();

    ReaderHold(ReaderHold&& other) noexcept;
    ReaderHold& operator=(ReaderHold&& other) noexcept;
    ReaderHold(const ReaderHold&) = delete;
    ReaderHold& operator=(const ReaderHold&) = delete;
    ~ReaderHold();

private:
    ReaderHold() = default;
    void giveBack();

    bool owns_ = true;
};

}  // namespace pos
