#include "platform/ui/KeyboardKeys.h"

#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

namespace platform {

namespace {

constexpr double kKeyGap = 5;
constexpr double kRowGap = 8;
constexpr int kRowCount = 5;  // both the letter keyboard and the pads
constexpr int kPadColumns = 3;

std::shared_ptr<Button> makeKey(const std::string& title) {
    auto key = std::make_shared<Button>();
    key->setTitle(title);
    key->setTitleColor(Color::blackColor());
    key->titleLabel()->setFont(Font::systemFont(title.size() == 1 ? 18 : 14));
    key->setBackgroundColor(Color::whiteColor());
    key->layer()->cornerRadius = 5;
    key->setTag(KeyboardLayout::tagOf(title));
    key->addTarget(nullptr, [title](Control&) { KeyboardKeys::type(title); }, TouchUpInside);
    return key;
}

double rowHeightIn(const Rect& bounds) { return (bounds.height() - (kRowCount + 1) * kRowGap) / kRowCount; }

// Shares the region's width evenly among the keys, with a gap between neighbours.
void frameSideBySide(const std::vector<View*>& keys, const Rect& region) {
    if (keys.empty()) return;
    const double width = (region.width() - (keys.size() - 1) * kKeyGap) / keys.size();
    double x = region.minX();
    for (View* key : keys) {
        key->setFrame(Rect(x, region.minY(), width, region.height()));
        x += width + kKeyGap;
    }
}

}  // namespace

KeyboardKeys::KeyboardKeys(const Rect& frame) : View(frame), layout_(KeyboardLayout::forType(KeyboardType::Default)) {
    setBackgroundColor(Color::rgb255(209, 213, 219));
    addKeys();
}

void KeyboardKeys::type(const std::string& key) {
    auto* responder = Responder::firstResponder();
    auto* field = dynamic_cast<TextField*>(responder);
    auto* text = dynamic_cast<TextView*>(responder);
    if (!field && !text) return;
    if (key == kBackspace) {
        if (field) field->deleteBackward();
        else text->deleteBackward();
    } else if (key == kReturn) {
        if (field) field->typeReturn();
        else text->insertText("\n");
    } else {
        const std::string typed = key == kSpace ? " " : key;
        if (field) field->insertText(typed);
        else text->insertText(typed);
    }
}

void KeyboardKeys::showKeysFor(KeyboardType type) {
    KeyboardLayout wanted = KeyboardLayout::forType(type);
    if (wanted == layout_) return;
    layout_ = std::move(wanted);
    addKeys();
}

// Subviews are the layout's keys row after row, in its order.
void KeyboardKeys::addKeys() {
    const std::vector<std::shared_ptr<View>> shown = subviews();
    for (const auto& key : shown) key->removeFromSuperview();
    for (const auto& row : layout_.rows())
        for (const auto& key : row) addSubview(makeKey(key));
    setNeedsLayout();
}

void KeyboardKeys::layoutSubviews() {
    View::layoutSubviews();
    if (layout_.isPad()) layoutPad();
    else layoutLetters();
}

// Four rows of character keys, centred but for the last, which starts at the left and ends
// in a wide backspace; then space and return.
void KeyboardKeys::layoutLetters() {
    const Rect b = bounds();
    const double rowHeight = rowHeightIn(b);
    const double keyWidth = (b.width() - 11 * kKeyGap) / 10;
    auto key = subviews().begin();
    double y = kRowGap;
    const auto& rows = layout_.rows();
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
        const bool endsInBackspace = r + 2 == rows.size();
        const size_t characters = rows[r].size() - (endsInBackspace ? 1 : 0);
        const double rowWidth = characters * keyWidth + (characters - 1) * kKeyGap;
        double x = endsInBackspace ? kKeyGap : (b.width() - rowWidth) / 2;
        for (size_t i = 0; i < characters; ++i, x += keyWidth + kKeyGap)
            (*key++)->setFrame(Rect(x, y, keyWidth, rowHeight));
        if (endsInBackspace) (*key++)->setFrame(Rect(x, y, b.width() - x - kKeyGap, rowHeight));
        y += rowHeight + kRowGap;
    }
    const double returnWidth = keyWidth * 2.5;
    (*key++)->setFrame(Rect(kKeyGap, y, b.width() - 3 * kKeyGap - returnWidth, rowHeight));
    (*key)->setFrame(Rect(b.width() - kKeyGap - returnWidth, y, returnWidth, rowHeight));
}

// Three columns: in each row the last two keys take the second and third columns and the
// keys before them share the first (so the bottom-left place is blank on the number pad);
// a row of one key spans the pad.
void KeyboardKeys::layoutPad() {
    const Rect b = bounds();
    const double rowHeight = rowHeightIn(b);
    const double columnWidth = (b.width() - (kPadColumns + 1) * kKeyGap) / kPadColumns;
    auto key = subviews().begin();
    double y = kRowGap;
    for (const auto& row : layout_.rows()) {
        std::vector<View*> keys;
        for (size_t i = 0; i < row.size(); ++i) keys.push_back((key++)->get());
        if (keys.size() == 1) {
            frameSideBySide(keys, Rect(kKeyGap, y, b.width() - 2 * kKeyGap, rowHeight));
        } else {
            const std::vector<View*> first(keys.begin(), keys.end() - 2), rest(keys.end() - 2, keys.end());
            frameSideBySide(first, Rect(kKeyGap, y, columnWidth, rowHeight));
            const double restX = 2 * kKeyGap + columnWidth;
            frameSideBySide(rest, Rect(restX, y, b.width() - kKeyGap - restX, rowHeight));
        }
        y += rowHeight + kRowGap;
    }
}

}  // namespace platform
