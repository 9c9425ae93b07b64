#pragma once
// The view the cardholder draws on: finger strokes as point lists and, in text mode, short
// typed texts, each with a colour and a size index; eraser, undo, clear, export and import.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace pos {

class ReviewPalette : public platform::View, public platform::TextFieldDelegate {
public:
    static constexpr const char* kTouchBeginNotification = "ReviewTouchBegin";
    static constexpr const char* kObjectLine = "RP_OBJECT_LINE";
    static constexpr const char* kObjectText = "RP_OBJECT_TEXT";
    // Tools.
    static constexpr int kStatePen = 2;
    static constexpr int kStateEraser = 3;
    static constexpr int kStateText = 4;
    // The colour entry of an eraser stroke.
    static constexpr int kEraserColor = 7;

    // A finished stroke or committed text.
    struct Object {
        std::string type;  // kObjectLine or kObjectText
        std::vector<platform::Point> points;
        std::string text;
        platform::Rect frame;  // the text field's frame when the text was committed
    };
    // The content as exported; the lists share their objects with the palette.
    struct Data {
        std::vector<std::shared_ptr<Object>> objects;
        std::vector<int> colors;
        std::vector<int> sizes;
    };

    static std::shared_ptr<ReviewPalette> initWithFrame(const platform::Rect& frame);

    int state = kStatePen;
    int color = 1;  // 1 to 6
    int size = 1;   // text size index, 1 to 3
    int width = 1;  // line width index, 1 to 6
    bool keybording = false;
    std::shared_ptr<platform::TextField> textField() const { return textField_; }

    void clear();
    void undo();
    Data getData() const;
    // Appends the given lists' entries to the palette's own.
    void loadData(const std::optional<Data>& data);

    const std::vector<platform::Point>& currents() const { return currents_; }
    const std::vector<std::shared_ptr<Object>>& objects() const { return objects_; }
    const std::vector<int>& colors() const { return colors_; }
    const std::vector<int>& sizes() const { return sizes_; }

    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
    bool textFieldShouldReturn(platform::TextField& field) override;
    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
    std::string className() const override { return "ReviewPalette"; }

private:
    explicit ReviewPalette(const platform::Rect& frame);
    void makeTextField();
    platform::Point touchPoint(const platform::TouchSet& touches) const;
    void chooseMode();
    void recordLine();
    void recordText();
    void commitText();
    void showTextField(platform::Point at);
    void drawLine(platform::GraphicsContext& context, const std::vector<platform::Point>& points, bool erase,
                  const platform::Color& colour, double lineWidth) const;

    std::vector<platform::Point> currents_;
    std::vector<std::shared_ptr<Object>> objects_;
    std::vector<int> colors_;
    std::vector<int> sizes_;
    bool painting_ = false;
    bool texting_ = false;
    std::shared_ptr<platform::TextField> textField_;
    mutable std::mutex drawing_;
};

}  // namespace pos
