/*
 * Turns touches into strokes and typed texts and paints them. Touch handlers ask chooseMode which
 * tool is at work; a live stroke gathers in currents_ and is recorded when the finger lifts, while
 * a text waits in the text field until it is committed. objects_, colors_ and sizes_ run in
 * parallel: entry i of the three describes one item, so adding and undoing must change them
 * together. drawRect repaints from these lists in order, which is why an eraser stroke clears what
 * was recorded before it and nothing recorded later.
 */
#include "signature/ReviewPalette.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Touch.h"

namespace pos {

namespace {

constexpr const char* kFontName = "MicrosoftYaHei";
const char* const kLineWidths[] = {"3.0", "6.0", "9.0", "12.0", "15.0", "18.0"};
const char* const kTextSizes[] = {"9", "14", "20"};
constexpr double kTextDrop = 5;

// Counts from 1: index 1 is red and 6 is black, while kEraserColor (7) gives the clear colour. The
// table has no other entries, so an index must lie in 1 to 7.
platform::Color colourOf(int index) {
    static const platform::Color colours[] = {
        platform::Color::rgb255(255, 0, 0),  platform::Color::rgb255(255, 194, 0), platform::Color::rgb255(255, 255, 0),
        platform::Color::rgb255(0, 168, 62), platform::Color::rgb255(0, 97, 168),  platform::Color::rgb255(0, 0, 0),
    };
    if (index == ReviewPalette::kEraserColor) return platform::Color::clearColor();
    return colours[index - 1];
}

// Index 1 to 6; index 4 reads "12.0" and gives 12.
double lineWidthOf(int index) { return std::stod(kLineWidths[index - 1]); }
// Index 1 to 3; index 2 gives 14. Texts keep this index in the same list where strokes keep a line
// width index, so the object's type decides which of the two functions may read it.
double textSizeOf(int index) { return std::stoi(kTextSizes[index - 1]); }

}  // namespace

// The constructor is private, so make_shared cannot be used here.
std::shared_ptr<ReviewPalette> ReviewPalette::initWithFrame(const platform::Rect& frame) {
    std::shared_ptr<ReviewPalette> palette(new ReviewPalette(frame));
    palette->makeTextField();
    return palette;
}

ReviewPalette::ReviewPalette(const platform::Rect& frame) : View(frame) {
    setBackgroundColor(platform::Color::clearColor());
}

// One field serves all texts: it stays hidden until showTextField places it. As its delegate, the
// palette receives the Return key in textFieldShouldReturn.
void ReviewPalette::makeTextField() {
    textField_ = std::make_shared<platform::TextField>(platform::Rect(0, 0, 180, 25));
    textField_->font = platform::Font::named(kFontName, 18);
    textField_->textColor = platform::Color::blackColor();
    textField_->placeholder = "请输入文字";
    textField_->contentVerticalAlignment = platform::ContentVerticalAlignment::Center;
    textField_->returnKeyType = platform::ReturnKeyType::Done;
    textField_->delegate = this;
    textField_->setBackgroundColor(platform::Color::clearColor());
    textField_->layer()->borderWidth = 1;
    textField_->layer()->borderColor = platform::Color::redColor();
    textField_->layer()->cornerRadius = 5;
    textField_->setClipsToBounds(true);
    textField_->setLeftView(std::make_shared<platform::View>(platform::Rect(0, 0, 5, 25)));
    textField_->leftViewMode = platform::TextFieldViewMode::Always;
    textField_->setHidden(true);
    addSubview(textField_);
}

void ReviewPalette::clear() {
    currents_.clear();
    colors_.clear();
    sizes_.clear();
    objects_.clear();
    setNeedsDisplay();
}

// recordLine leaves the finished stroke in currents_, and drawRect would go on painting it from
// there, so undo has to empty that list as well.
void ReviewPalette::undo() {
    if (!objects_.empty()) {
        objects_.pop_back();
        colors_.pop_back();
        sizes_.pop_back();
        currents_.clear();
    }
    setNeedsDisplay();
}

ReviewPalette::Data ReviewPalette::getData() const { return {objects_, colors_, sizes_}; }

void ReviewPalette::loadData(const std::optional<Data>& data) {
    if (data) {
        // Copies first: the palette's own export may be loaded back into it.
        const Data copy = *data;
        objects_.insert(objects_.end(), copy.objects.begin(), copy.objects.end());
        colors_.insert(colors_.end(), copy.colors.begin(), copy.colors.end());
        sizes_.insert(sizes_.end(), copy.sizes.begin(), copy.sizes.end());
    }
    setNeedsDisplay();
}

platform::Point ReviewPalette::touchPoint(const platform::TouchSet& touches) const {
    return touches.empty() ? platform::Point{} : touches.front()->locationInView(this);
}

void ReviewPalette::chooseMode() {
    if (state == kStateText) texting_ = true;
    else if (state == kStatePen || state == kStateEraser) painting_ = true;
}

// Copies the points and leaves currents_ filled. An eraser stroke is marked by kEraserColor in
// place of the chosen colour but keeps its width index.
void ReviewPalette::recordLine() {
    colors_.push_back(state == kStateEraser ? kEraserColor : color);
    sizes_.push_back(width);
    objects_.push_back(std::make_shared<Object>(Object{kObjectLine, currents_, {}, {}}));
}

void ReviewPalette::recordText() {
    colors_.push_back(state == kStateEraser ? kEraserColor : color);
    sizes_.push_back(size);
    objects_.push_back(std::make_shared<Object>(Object{kObjectText, {}, textField_->text(), textField_->frame()}));
}

// The field gives up the keyboard; a non-empty text becomes an object; the field empties and hides.
void ReviewPalette::commitText() {
    textField_->resignFirstResponder();
    if (!textField_->text().empty()) recordText();
    textField_->setText("");
    textField_->setHidden(true);
}

// A hidden field is emptied, placed and styled with the current size and colour; one already
// showing keeps its style and moves only while keybording is set.
void ReviewPalette::showTextField(platform::Point at) {
    if (textField_->isHidden()) {
        textField_->setText("");
        textField_->setFrame(platform::Rect(at, textField_->frame().size));
        textField_->font = platform::Font::named(kFontName, textSizeOf(size));
        textField_->textColor = colourOf(color);
        textField_->setHidden(false);
        textField_->setUserInteractionEnabled(true);
        textField_->becomeFirstResponder();
    }
    if (!textField_->isHidden() && keybording) textField_->setFrame(platform::Rect(at, textField_->frame().size));
}

void ReviewPalette::touchesBegan(const platform::TouchSet& touches, const platform::Event&) {
    const platform::Point p = touchPoint(touches);
    if (painting_) {
        // Must run before currents_ is overwritten below, or the interrupted stroke would be lost.
        recordLine();  // a stroke whose end never came
        painting_ = false;
    }
    chooseMode();
    if (painting_) {
        currents_ = {p};
    } else if (texting_) {
        showTextField(p);
        currents_.clear();
    }
    platform::NotificationCenter::defaultCenter().post(kTouchBeginNotification, {}, this);
}

void ReviewPalette::touchesMoved(const platform::TouchSet& touches, const platform::Event&) {
    const platform::Point p = touchPoint(touches);
    chooseMode();
    if (painting_) {
        currents_.push_back(p);
    } else if (texting_) {
        if (!textField_->isHidden() && keybording) textField_->setFrame(platform::Rect(p, textField_->frame().size));
        currents_.clear();
    }
    setNeedsDisplay();
}

// The release point is not added to a stroke, which ends at the last point touchesMoved gave it.
void ReviewPalette::touchesEnded(const platform::TouchSet& touches, const platform::Event&) {
    const platform::Point p = touchPoint(touches);
    chooseMode();
    if (painting_) {
        recordLine();
        painting_ = false;
    } else if (texting_) {
        if (!textField_->isHidden()) {
            // A field at (100, 50) sized 180 by 25 follows a release at (120, 60), which lies
            // inside it; with keybording off, a release at (10, 10) commits the text. The tap that
            // opens the field is released inside it, so it stays open.
            if (keybording || textField_->frame().contains(p))
                textField_->setFrame(platform::Rect(p, textField_->frame().size));
            else
                commitText();
        }
        texting_ = false;
    }
    setNeedsDisplay();
}

bool ReviewPalette::textFieldShouldReturn(platform::TextField&) {
    if (!textField_->isHidden()) commitText();
    texting_ = false;
    setNeedsDisplay();
    return true;
}

void ReviewPalette::drawLine(platform::GraphicsContext& context, const std::vector<platform::Point>& points,
                             bool erase, const platform::Color& colour, double lineWidth) const {
    if (points.empty()) return;
    context.beginPath();
    context.setLineCap(platform::LineCap::Round);
    context.setLineJoin(platform::LineJoin::Round);
    context.setBlendMode(erase ? platform::BlendMode::Clear : platform::BlendMode::Normal);
    // Clear blending removes what lies beneath whatever the colour, so an eraser stroke sets none.
    if (!erase) context.setStrokeColor(colour);
    context.setLineWidth(lineWidth);
    context.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i) context.addLineTo(points[i]);
    context.strokePath();
}

void ReviewPalette::drawRect(platform::GraphicsContext& context, const platform::Rect&) {
    std::lock_guard lock(drawing_);
    // loadData appends lists whose lengths may differ; the shortest one bounds the loop so that no
    // index runs past an end.
    const size_t count = std::min({objects_.size(), colors_.size(), sizes_.size()});
    for (size_t i = 0; i < count; ++i) {
        const Object& object = *objects_[i];
        const bool erase = colors_[i] == kEraserColor;
        const platform::Color colour = colourOf(colors_[i]);
        if (object.type == kObjectLine) {
            drawLine(context, object.points, erase, colour, lineWidthOf(sizes_[i]));
        } else if (object.type == kObjectText) {
            // An eraser stroke drawn just before leaves the context in Clear mode, which would
            // turn this text into a hole.
            context.setBlendMode(platform::BlendMode::Normal);
            platform::Rect frame = object.frame;
            // Text is drawn 5 below the top of the field's frame: a frame at y 100 puts it at 105.
            frame.origin.y += kTextDrop;
            platform::TextLayout::draw(context, object.text, frame.origin,
                                       platform::Font::named(kFontName, textSizeOf(sizes_[i])), colour);
        }
    }
    // The live stroke comes last, above the recorded items, and needs two points to form a line.
    if (currents_.size() >= 2) drawLine(context, currents_, state == kStateEraser, colourOf(color), lineWidthOf(width));
    context.setBlendMode(platform::BlendMode::Normal);
}

}  // namespace pos
