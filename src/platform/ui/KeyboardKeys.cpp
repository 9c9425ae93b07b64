#include "platform/ui/KeyboardKeys.h"

#include <array>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

namespace platform {

namespace {

const std::array<std::string, 4> kRows{"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr double kKeyGap = 5;
constexpr double kRowGap = 8;
constexpr int kKeyTag = 7400;

std::shared_ptr<Button> makeKey(const std::string& title, int tag) {
    auto key = std::make_shared<Button>();
    key->setTitle(title);
    key->setTitleColor(Color::blackColor());
    key->titleLabel()->setFont(Font::systemFont(title.size() == 1 ? 18 : 14));
    key->setBackgroundColor(Color::whiteColor());
    key->layer()->cornerRadius = 5;
    key->setTag(tag);
    key->addTarget(nullptr, [title](Control&) { KeyboardKeys::type(title); }, TouchUpInside);
    return key;
}

}  // namespace

KeyboardKeys::KeyboardKeys(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::rgb255(209, 213, 219));
    int tag = kKeyTag;
    for (const auto& row : kRows)
        for (char c : row) addSubview(makeKey(std::string(1, c), tag++));
    for (const char* special : {kBackspace, kSpace, kReturn}) addSubview(makeKey(special, tag++));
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
        if (field) field->pressReturn();
        else text->insertText("\n");
    } else {
        const std::string typed = key == kSpace ? " " : key;
        if (field) field->insertText(typed);
        else text->insertText(typed);
    }
}

// Four rows of character keys, the last with backspace at its right, then space and return.
void KeyboardKeys::layoutSubviews() {
    View::layoutSubviews();
    const Rect b = bounds();
    const double rowHeight = (b.height() - 6 * kRowGap) / 5;
    const double keyWidth = (b.width() - 11 * kKeyGap) / 10;
    const auto& keys = subviews();
    size_t index = 0;
    double y = kRowGap;
    for (const auto& row : kRows) {
        const double rowWidth = row.size() * keyWidth + (row.size() - 1) * kKeyGap;
        double x = (b.width() - rowWidth) / 2;
        if (&row == &kRows.back()) x = kKeyGap;
        for (size_t i = 0; i < row.size() && index < keys.size(); ++i, ++index) {
            keys[index]->setFrame(Rect(x, y, keyWidth, rowHeight));
            x += keyWidth + kKeyGap;
        }
        if (&row == &kRows.back() && index < keys.size())
            keys[index++]->setFrame(Rect(x, y, b.width() - x - kKeyGap, rowHeight));
        y += rowHeight + kRowGap;
    }
    if (index + 1 < keys.size()) {
        const double returnWidth = keyWidth * 2.5;
        keys[index]->setFrame(Rect(kKeyGap, y, b.width() - 3 * kKeyGap - returnWidth, rowHeight));
        keys[index + 1]->setFrame(Rect(b.width() - kKeyGap - returnWidth, y, returnWidth, rowHeight));
    }
}

}  // namespace platform
