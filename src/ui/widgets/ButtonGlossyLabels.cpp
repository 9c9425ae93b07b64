/*
 * Puts one of two title colour sets on a button through a shared helper: the normal state takes
 * the main colour, while disabled and highlighted share one grey. Switching off clears just those
 * two greys and leaves the normal colour as last set.
 */
#include "ui/widgets/ButtonGlossyLabels.h"

namespace pos {

using namespace platform;

namespace {

void setLabelColours(Button& button, bool use, const Color& normal, const Color& dimmed) {
    if (use) {
        button.setTitleColor(normal, StateNormal);
        button.setTitleColor(dimmed, StateDisabled);
        button.setTitleColor(dimmed, StateHighlighted);
    } else {
        button.clearTitleColor(StateDisabled);
        button.clearTitleColor(StateHighlighted);
    }
}

}  // namespace

void ButtonGlossyLabels::useWhiteLabel(Button& button, bool use) {
    setLabelColours(button, use, Color::whiteColor(), Color::lightGrayColor());
}

void ButtonGlossyLabels::useBlackLabel(Button& button, bool use) {
    setLabelColours(button, use, Color::blackColor(), Color::darkGrayColor());
}

}  // namespace pos
