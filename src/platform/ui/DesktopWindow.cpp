#include "platform/ui/DesktopWindow.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopWaiter.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/SceneFingerprint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

#ifdef POS_HAVE_SDL2
#include <SDL.h>
#endif

namespace platform {

#ifdef POS_HAVE_SDL2
struct DesktopWindow::Native {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    ~Native() {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_StopTextInput();
        // The video system stays up for the process: quitting it unloads the display
        // libraries, and a later window would load them again.
    }
};
#else
struct DesktopWindow::Native {};
#endif

namespace {
bool hasDisplayVariable() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// The strip's measures, in points.
constexpr double kStripWidth = 150;
constexpr double kStripMargin = 12;
constexpr double kStripButtonHeight = 32;
constexpr double kStripSpacing = 6;
// Points scrolled per line of the mouse wheel.
constexpr double kWheelLine = 40;
// The window's background: the room the screen leaves (beside a portrait screen, under a
// landscape one, and whatever a resized window has left over around the fitted picture) is a
// shade lighter than a screen's black, so the phone's edge shows.
constexpr int kBackgroundGrey = 28;

double& defaultScale() {
    static double scale = 0;
    return scale;
}

std::function<std::vector<std::string>()>& stripStatus() {
    static std::function<std::vector<std::string>()> lines;
    return lines;
}

std::vector<DesktopWindow::StripButton>& pendingStrip() {
    static std::vector<DesktopWindow::StripButton> buttons;
    return buttons;
}

void drawStripButton(GraphicsContext& context, const Rect& frame, const std::string& title) {
    context.setFillColor(Color::rgb255(0, 107, 187));
    context.fill(BezierPath::roundedRect(frame, 6));
    const Font font = Font::systemFont(15);
    const double textHeight = TextLayout::sizeOfLine(title, font).height;
    TextAttributes attributes;
    attributes.font = font;
    attributes.color = Color::whiteColor();
    attributes.alignment = TextAlignment::Center;
    attributes.numberOfLines = 1;
    attributes.lineBreakMode = LineBreakMode::TruncateTail;
    const Rect text(frame.minX() + 4, frame.midY() - textHeight / 2, frame.width() - 8, textHeight);
    TextLayout::draw(context, title, text, attributes);
}
// The status lines under the strip's buttons, on a dark panel like a small display.
void drawStripStatus(GraphicsContext& context, const Rect& frame, const std::vector<std::string>& lines) {
    if (lines.empty() || frame.height() <= 0) return;
    context.setFillColor(Color::rgb255(20, 40, 30));
    context.fill(BezierPath::roundedRect(frame, 4));
    TextAttributes attributes;
    attributes.font = Font::systemFont(13);
    attributes.color = Color::rgb255(150, 240, 170);
    attributes.numberOfLines = 2;
    attributes.lineBreakMode = LineBreakMode::TruncateTail;
    double y = frame.minY() + 6;
    for (const auto& line : lines) {
        // Measured before the rectangle is made: its height would count a negative room as room.
        const double room = frame.maxY() - y - 4;
        if (room < 12) break;
        const Rect text(frame.minX() + 6, y, frame.width() - 12, room);
        const Size size = TextLayout::boundingSize(line, attributes, Size{text.width(), 0});
        TextLayout::draw(context, line, text, attributes);
        y += std::max(size.height, 14.0) + 4;
    }
}

// The visible, enabled controls answering to the key, the topmost first; none in an overlay
// coming onto or leaving the screen.
void findKeyControls(View& view, const std::string& key, std::vector<Control*>& found) {
    if (view.isHidden() || !view.isUserInteractionEnabled() || view.alpha() <= 0 || view.isLeaving() ||
        view.isAppearing())
        return;
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) findKeyControls(**it, key, found);
    auto* control = dynamic_cast<Control*>(&view);
    if (control && control->isEnabled() && control->keyEquivalent == key) found.push_back(control);
}

}  // namespace

std::shared_ptr<Image> DesktopWindow::composeScreen(double scale) {
    const Size shown = screenSize();
    auto context = GraphicsContext::makeImageContext(shown, false, scale);
    if (!context) return nullptr;
    drawScreen(*context, shown);
    return GraphicsContext::takeImage(std::move(context));
}

void DesktopWindow::drawScreen(GraphicsContext& context, Size shown) {
    context.setFillColor(Color::blackColor());
    context.fillRect(Rect(0, 0, shown.width, shown.height));
    for (auto& window : Application::shared().windows()) {
        const Point origin = windowOrigin(*window, shown) - window->frame().origin;
        context.save();
        context.translate(origin.x, origin.y);
        window->renderOnScreen(context);
        context.restore();
    }
}

Size DesktopWindow::screenSize() {
    const Rect screen = Screen::main().bounds();
    const Rect turned(0, 0, screen.height(), screen.width());
    for (auto& window : Application::shared().windows()) {
        window->followInterfaceOrientation();
        if (!window->isHidden() && window->frame() == turned && !(turned == screen)) return turned.size;
    }
    return screen.size;
}

Point DesktopWindow::windowOrigin(const Window& window, Size shown) {
    const Rect frame = window.frame();
    const Size screen = Screen::main().bounds().size;
    if (shown == screen || frame.size == shown) return frame.origin;
    const double x = frame.minX() + (shown.width - screen.width) / 2;
    if (frame.size == screen) return {x, (shown.height - screen.height) / 2};
    return {x, frame.minY() + shown.height - screen.height};
}

std::optional<Point> DesktopWindow::touchPointOf(const View& view) { return reachingPoint(view, nullptr); }

std::optional<Point> DesktopWindow::reachingPoint(const View& view, const Event* event) {
    Window* own = view.window();
    if (!own || own->isHidden()) return std::nullopt;
    const Size shown = screenSize();
    const Point inWindow = view.convertPointTo(view.bounds().center(), nullptr);
    const Point p = windowOrigin(*own, shown) + inWindow;
    if (p.x < 0 || p.y < 0 || p.x >= shown.width || p.y >= shown.height) return std::nullopt;
    auto windows = Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if ((*it)->isHidden()) continue;
        auto hit = (*it)->hitTest(p - windowOrigin(**it, shown), event);
        if (!hit) continue;
        if (it->get() != own || hit->isWithinAppearing()) return std::nullopt;
        const bool reaches = hit.get() == &view || hit->isDescendantOf(&view) || view.isDescendantOf(hit.get());
        return reaches ? std::optional<Point>(p) : std::nullopt;
    }
    return std::nullopt;
}

void DesktopWindow::setControlStrip(std::vector<StripButton> buttons) { pendingStrip() = std::move(buttons); }

void DesktopWindow::setStripStatus(std::function<std::vector<std::string>()> lines) { stripStatus() = std::move(lines); }

static DesktopWindow::StripKeyHandler& stripKeyHandler() {
    static DesktopWindow::StripKeyHandler handler;
    return handler;
}

void DesktopWindow::setStripKeyHandler(StripKeyHandler handler) { stripKeyHandler() = std::move(handler); }

void DesktopWindow::setDefaultScale(double scale) { defaultScale() = scale; }

// The strip stands right of the room the phone takes turned either way, so it stays where it
// is (under the mouse) when a landscape screen turns the phone, and the window keeps its size.
Rect DesktopWindow::stripPanel(Size screen, std::size_t count) {
    if (count == 0) return Rect(screen.width, 0, 0, 0);
    const double side = std::max(screen.width, screen.height);
    return Rect(side, 0, kStripWidth, side);
}

Size DesktopWindow::windowSize(Size screen, std::size_t count) {
    const Rect panel = stripPanel(screen, count);
    return {panel.maxX(), std::max(screen.height, panel.height())};
}

std::vector<Rect> DesktopWindow::stripButtonFrames(Size screen, std::size_t count) {
    std::vector<Rect> frames;
    const Rect panel = stripPanel(screen, count);
    for (std::size_t i = 0; i < count; ++i) {
        const double y = kStripMargin + static_cast<double>(i) * (kStripButtonHeight + kStripSpacing);
        frames.emplace_back(panel.minX() + kStripMargin, y, kStripWidth - 2 * kStripMargin, kStripButtonHeight);
    }
    return frames;
}

std::optional<Point> DesktopWindow::stripButtonCentre(const std::string& title) const {
    const auto frames = stripButtonFrames(shownSize_, strip_.size());
    for (std::size_t i = 0; i < strip_.size(); ++i) {
        const auto& button = strip_[i];
        if ((button.currentTitle ? button.currentTitle() : button.title) == title) return frames[i].center();
    }
    return std::nullopt;
}

std::optional<std::size_t> DesktopWindow::stripButtonAt(Size screen, std::size_t count, Point p) {
    const auto frames = stripButtonFrames(screen, count);
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].contains(p)) return i;
    return std::nullopt;
}

std::vector<std::string> DesktopWindow::stripTexts(const std::vector<StripButton>& buttons) {
    std::vector<std::string> texts;
    for (const auto& button : buttons) texts.push_back(button.currentTitle ? button.currentTitle() : button.title);
    if (buttons.empty() || !stripStatus()) return texts;
    for (auto& line : stripStatus()()) texts.push_back(std::move(line));
    return texts;
}

std::shared_ptr<Image> DesktopWindow::composeWindow(double scale, const std::vector<StripButton>& buttons) {
    if (buttons.empty()) return composeScreen(scale);
    const Size screen = screenSize();
    auto context = GraphicsContext::makeImageContext(windowSize(screen, buttons.size()), true, scale);
    if (!context) return nullptr;
    drawWindow(*context, screen, buttons);
    return context->makeImage();
}

void DesktopWindow::drawWindow(GraphicsContext& context, Size screen, const std::vector<StripButton>& buttons) {
    const Rect panel = stripPanel(screen, buttons.size());
    const Size size = windowSize(screen, buttons.size());
    context.save();
    context.setFillColor(Color::rgb255(kBackgroundGrey, kBackgroundGrey, kBackgroundGrey));
    context.fillRect(Rect(0, 0, size.width, size.height));
    context.save();
    context.clipToRect(Rect(0, 0, screen.width, screen.height));
    drawScreen(context, screen);
    context.restore();
    if (!buttons.empty()) {
        context.setFillColor(Color::rgb255(48, 48, 48));
        context.fillRect(panel);
        const auto texts = stripTexts(buttons);
        const auto frames = stripButtonFrames(screen, buttons.size());
        for (std::size_t i = 0; i < frames.size(); ++i) drawStripButton(context, frames[i], texts[i]);
        const double top = frames.empty() ? kStripMargin : frames.back().maxY() + kStripSpacing;
        drawStripStatus(context, Rect(panel.minX() + kStripMargin, top, kStripWidth - 2 * kStripMargin,
                                      panel.maxY() - top - kStripMargin),
                        {texts.begin() + static_cast<std::ptrdiff_t>(buttons.size()), texts.end()});
    }
    context.restore();
}

bool DesktopWindow::clickStrip(const std::vector<StripButton>& buttons, Size screen, Point pressed, Point released) {
    const auto button = stripButtonAt(screen, buttons.size(), pressed);
    if (!button || stripButtonAt(screen, buttons.size(), released) != button || !buttons[*button].action) return false;
    DispatchQueue::main()->async(buttons[*button].action);
    return true;
}

// A key is a tap on its control, so it reaches only a control that a touch on it would reach:
// never one under an alert, a sheet, a busy overlay or the card-wait panel. An overlay leaving
// the screen still takes touches off what it covered, but a key already belongs to what will
// be on top.
bool DesktopWindow::tapKeyEquivalent(const std::string& key) {
    if (key.empty()) return false;
    Event press;
    press.type = EventType::Presses;
    auto windows = Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Window& window = **it;
        if (window.isHidden() || !window.isUserInteractionEnabled() || window.isLeaving()) continue;
        std::vector<Control*> controls;
        findKeyControls(window, key, controls);
        for (Control* control : controls) {
            if (!reachingPoint(*control, &press)) continue;
            const Rect bounds = control->bounds();
            window.tapForKey(control->convertPointTo({bounds.midX(), bounds.midY()}, &window));
            return true;
        }
    }
    return false;
}

// The focused text input, while typing reaches it: no window raised over its own (an alert, a
// sheet) would take a key meant for it. The keyboard's window, standing over the input it serves,
// does not count.
Responder* DesktopWindow::typingTarget() {
    Responder* responder = Responder::firstResponder();
    auto* input = dynamic_cast<View*>(responder);
    if (!input || (!dynamic_cast<TextField*>(input) && !dynamic_cast<TextView*>(input))) return nullptr;
    Window* own = input->window();
    if (!own || own->isHidden()) return nullptr;
    const Size shown = screenSize();
    const Point p = windowOrigin(*own, shown) + input->convertPointTo(input->bounds().center(), nullptr);
    const auto keyboard = Keyboard::window();
    Event press;
    press.type = EventType::Presses;
    auto windows = Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend() && it->get() != own; ++it) {
        if ((*it)->isHidden() || *it == keyboard) continue;
        if ((*it)->hitTest(p - windowOrigin(**it, shown), &press)) return nullptr;
    }
    return responder;
}

bool DesktopWindow::focusNextField(TextField& field) { return field.focusNextField(); }

bool DesktopWindow::scrollAt(Point p, double lines) {
    const Size shown = screenSize();
    auto windows = Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Window& window = **it;
        const Point local = p - windowOrigin(window, shown);
        auto hit = window.hitTest(local, nullptr);
        if (!hit) continue;
        if (hit->isWithinPassingOverlay()) return false;  // the wheel, as a finger, moves nothing there
        for (View* v = hit.get(); v; v = v->superview()) {
            auto* scroll = dynamic_cast<ScrollView*>(v);
            if (!scroll || !scroll->scrollEnabled) continue;
            const double lowest = -scroll->contentInset.top;
            const double highest = std::max(lowest, scroll->contentSize().height + scroll->contentInset.bottom -
                                                        scroll->bounds().height());
            const Point offset = scroll->contentOffset();
            const double y = std::clamp(offset.y - lines * kWheelLine, lowest, highest);
            if (y == offset.y) return false;
            scroll->setContentOffset({offset.x, y});
            return true;
        }
        return false;
    }
    return false;
}

#ifdef POS_HAVE_SDL2

bool DesktopWindow::displayAvailable() {
    if (!hasDisplayVariable()) return false;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

DesktopWindow::DesktopWindow(std::unique_ptr<Native> native, double scale) : native_(std::move(native)), scale_(scale) {}

DesktopWindow::~DesktopWindow() { stop(); }

std::unique_ptr<DesktopWindow> DesktopWindow::open(double scale) {
    if (!hasDisplayVariable() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    Rect screen = Screen::main().bounds();
    if (scale <= 0) scale = defaultScale();
    if (scale <= 0) {
        SDL_Rect usable;
        scale = 1;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0)
            scale = std::clamp(std::floor(usable.h * 0.9 / screen.height() * 4) / 4, 0.5, 2.0);
    }
    auto native = std::make_unique<Native>();
    // The frames are drawn by the program itself: they go to the window as they are, not
    // through an OpenGL texture that a display without a graphics card would emulate (its
    // shader compiler alone stalled the window's first frame).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const Size size = windowSize(screen.size, pendingStrip().size());
    const int w = static_cast<int>(std::lround(size.width * scale)), h = static_cast<int>(std::lround(size.height * scale));
    native->window = SDL_CreateWindow("Morvanta", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_SHOWN);
    if (!native->window) return nullptr;
    native->renderer = SDL_CreateRenderer(native->window, -1, SDL_RENDERER_SOFTWARE);
    if (!native->renderer) return nullptr;
    native->texture = SDL_CreateTexture(native->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!native->texture) return nullptr;
    SDL_StartTextInput();
    auto window = std::unique_ptr<DesktopWindow>(new DesktopWindow(std::move(native), scale));
    window->strip_ = pendingStrip();
    window->shownSize_ = screen.size;
    return window;
}

// The main loop's sleep while the window is started: SDL's wait for the window's events, woken
// by an event of the window's own type that work posted from any thread pushes.
class DesktopWindow::EventWait : public RunLoopWaiter, public std::enable_shared_from_this<EventWait> {
public:
    explicit EventWait(DesktopWindow& window) : window_(&window) {}

    void wait(std::chrono::steady_clock::time_point until) override {
        if (window_) window_->idle(until);
    }

    void wake() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!window_ || wakePending_) return;
        wakePending_ = true;
        SDL_Event e{};
        e.type = wakeEventType();
        SDL_PushEvent(&e);
    }

    // After a wait: the wakes are spent, and input that came is handled on the main loop.
    void collect() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wakePending_ = false;
        }
        SDL_FlushEvent(wakeEventType());
        if (inputPosted_ || !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
        inputPosted_ = true;
        RunLoop::main()->post([self = shared_from_this()] {
            self->inputPosted_ = false;
            if (self->window_) self->window_->handleInput();
        });
    }

    // The window is going: nothing reaches it from now on.
    void detach() {
        std::lock_guard<std::mutex> lock(mutex_);
        window_ = nullptr;
    }

    static Uint32 wakeEventType() {
        static const Uint32 type = SDL_RegisterEvents(1);
        return type;
    }

private:
    std::mutex mutex_;
    DesktopWindow* window_;    // cleared under the mutex, read without it on the main thread
    bool wakePending_ = false;  // a wake event is in the queue
    bool inputPosted_ = false;  // main thread only
};

void DesktopWindow::start(std::function<void()> onClose) {
    if (eventWait_) return;
    onClose_ = std::move(onClose);
    EventWait::wakeEventType();
    eventWait_ = std::make_shared<EventWait>(*this);
    RunLoop::main()->setWaiter(eventWait_);
}

void DesktopWindow::stop() {
    if (!eventWait_) return;
    RunLoop::main()->setWaiter(nullptr);
    eventWait_->detach();
    eventWait_.reset();
    onClose_ = nullptr;
}

void DesktopWindow::idle(std::chrono::steady_clock::time_point until) {
    using std::chrono::steady_clock;
    using Milliseconds = std::chrono::milliseconds;
    constexpr auto kFrameInterval =
        std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(1.0 / 30));
    auto now = steady_clock::now();
    // A frame that changed is looked at again a frame later (an animation goes on); a look
    // put off by the rate is owed too. Only a frame found unchanged lets the loop sleep on.
    bool lookOwed = true;
    if (now >= nextFrameCheck_) {
        lookOwed = changedSinceLastFrame();
        if (lookOwed) presentFrame();
        now = steady_clock::now();
        nextFrameCheck_ = now + kFrameInterval;
    }
    if (lookOwed) until = std::min(until, nextFrameCheck_);
    int timeoutMs = -1;  // no time-out: until an event
    if (until != steady_clock::time_point::max()) {
        const auto left = std::chrono::duration_cast<Milliseconds>(until - now) + Milliseconds(1);
        timeoutMs = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
    }
    {
        RunLoop::SleepMark asleep(*RunLoop::main());
        SDL_WaitEventTimeout(nullptr, timeoutMs);
    }
    eventWait_->collect();
}

void DesktopWindow::handleInput() {
    pumpEvents();
    if (closed_ && onClose_) onClose_();
}

// Nothing to draw while the screen, the strip and the input are as at the last frame: the
// fingerprint walk costs a small part of a frame.
bool DesktopWindow::changedSinceLastFrame() {
    uint64_t scene = SceneFingerprint::ofScreen();
    for (const auto& text : stripTexts(strip_)) scene = scene * 31 + std::hash<std::string>{}(text);
    const bool changed = !anyFrame_ || inputSinceFrame_ || scene != shownScene_;
    shownScene_ = scene;
    return changed;
}

// A landscape screen turns the phone. With a strip the window has room for either way and
// keeps its size; without one it takes the turned screen's size, and so does the texture.
void DesktopWindow::resizeIfTurned() {
    const Size shown = screenSize();
    if (shown == shownSize_) return;
    const Size before = windowSize(shownSize_, strip_.size());
    shownSize_ = shown;
    const Size size = windowSize(shown, strip_.size());
    if (size == before) return;
    const int w = static_cast<int>(std::lround(size.width * scale_));
    const int h = static_cast<int>(std::lround(size.height * scale_));
    SDL_SetWindowSize(native_->window, w, h);
    if (native_->texture) SDL_DestroyTexture(native_->texture);
    native_->texture = SDL_CreateTexture(native_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
}

// The window was resized (by the person or the desktop): the screen and the strip are drawn
// again at the scale that fits them whole into the new size, so nothing is cut off and the
// room left over stays as small as the shape allows.
void DesktopWindow::refit(int pixelWidth, int pixelHeight) {
    const Size size = windowSize(shownSize_, strip_.size());
    if (pixelWidth <= 0 || pixelHeight <= 0 || size.width <= 0 || size.height <= 0) return;
    // The desktop also reports the size the window was given (at its start, after a turn):
    // nothing changed then, and an idle window must not draw a frame for it.
    int textureWidth = 0;
    int textureHeight = 0;
    if (native_->texture && SDL_QueryTexture(native_->texture, nullptr, nullptr, &textureWidth, &textureHeight) == 0 &&
        textureWidth == pixelWidth && textureHeight == pixelHeight)
        return;
    scale_ = std::min(pixelWidth / size.width, pixelHeight / size.height);
    if (native_->texture) SDL_DestroyTexture(native_->texture);
    native_->texture = SDL_CreateTexture(native_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         pixelWidth, pixelHeight);
    frame_.reset();
    inputSinceFrame_ = true;
}

// Every frame is drawn into the same bitmap, uploaded from there: a fresh picture a frame
// (and a copy of it) cost the main loop a page fault per page, thirty times a second.
void DesktopWindow::presentFrame() {
    resizeIfTurned();
    if (!native_->texture) return;
    const Size size = windowSize(shownSize_, strip_.size());
    if (!frame_ || !(frameSize_ == size)) {
        frame_ = GraphicsContext::makeImageContext(size, true, scale_);
        frameSize_ = size;
    }
    if (!frame_) return;
    drawWindow(*frame_, shownSize_, strip_);
    cairo_surface_t* s = cairo_get_target(frame_->cairo());
    cairo_surface_flush(s);
    SDL_Rect area{0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
    {
        // Handing the drawn frame to the renderer and showing it wait for the display server
        // to take it (flushing the renderer's queue talks to the server too). On a busy machine
        // that wait is the server's, not a loop stuck in the app's own work.
        RunLoop::SleepMark waitingOnDisplay(*RunLoop::main());
        SDL_UpdateTexture(native_->texture, &area, cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s));
        // A resized window rarely has the picture's shape: the room around it is background too.
        SDL_SetRenderDrawColor(native_->renderer, kBackgroundGrey, kBackgroundGrey, kBackgroundGrey, SDL_ALPHA_OPAQUE);
        SDL_RenderClear(native_->renderer);
        SDL_RenderCopy(native_->renderer, native_->texture, &area, &area);
        SDL_RenderFlush(native_->renderer);
        SDL_RenderPresent(native_->renderer);
    }
    anyFrame_ = true;
    inputSinceFrame_ = false;
    ++framesShown_;
}

void DesktopWindow::handleMouse(int phase, int x, int y) {
    Point p{x / scale_, y / scale_};
    const Size screen = shownSize_;
    if (phase == 0 && stripPanel(screen, strip_.size()).contains(p)) {
        stripPress_ = p;
        return;
    }
    if (stripPress_) {
        if (phase == 2) {
            (void)clickStrip(strip_, screen, *stripPress_, p);
            stripPress_.reset();
        }
        return;
    }
    if (phase == 0) {
        touchWindow_.reset();
        auto windows = Application::shared().windows();
        for (auto it = windows.rbegin(); it != windows.rend() && !touchWindow_; ++it) {
            const Point origin = windowOrigin(**it, screen);
            if (!(*it)->isHidden() && (*it)->hitTest(p - origin, nullptr)) {
                touchWindow_ = *it;
                touchOrigin_ = origin;
            }
        }
        if (!touchWindow_) return;
        mouseDown_ = true;
        touchWindow_->touchDown(p - touchOrigin_);
    } else if (mouseDown_ && touchWindow_) {
        Point local = p - touchOrigin_;
        if (phase == 1) touchWindow_->touchMove(local);
        else {
            touchWindow_->touchUp(local);
            mouseDown_ = false;
            touchWindow_.reset();
        }
    }
}

void DesktopWindow::handleText(const std::string& text) {
    if (const auto strip = stripKeyHandler(); strip && strip(text, false, false)) return;
    auto* responder = typingTarget();
    if (auto* field = dynamic_cast<TextField*>(responder)) {
        if (const std::string keyed = TextInput::keyableOn(field->keyboardType, text); !keyed.empty())
            field->insertText(keyed);
    } else if (auto* view = dynamic_cast<TextView*>(responder)) {
        view->insertText(text);
    } else {
        for (char c : text) (void)tapKeyEquivalent(std::string(1, c));
    }
}

void DesktopWindow::handleKey(int key, unsigned modifiers) {
    if (key == SDLK_q && (modifiers & KMOD_CTRL)) {
        closed_ = true;
        return;
    }
    if (key == SDLK_ESCAPE) {
        (void)tapKeyEquivalent(Control::kEscapeKey);
        return;
    }
    const bool returnKey = key == SDLK_RETURN || key == SDLK_KP_ENTER;
    if (returnKey || key == SDLK_BACKSPACE) {
        if (const auto strip = stripKeyHandler(); strip && strip("", returnKey, !returnKey)) return;
    }
    auto* responder = typingTarget();
    auto* field = dynamic_cast<TextField*>(responder);
    auto* text = dynamic_cast<TextView*>(responder);
    if (key == SDLK_BACKSPACE) {
        if (field) field->deleteBackward();
        else if (text) text->deleteBackward();
        else (void)tapKeyEquivalent("\b");
    } else if (key == SDLK_DELETE && !field && !text) {
        (void)tapKeyEquivalent("\x7f");
    } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
        if (text) {
            text->insertText("\n");
        } else if (field) {
            field->typeReturn();
        }
    } else if (key == SDLK_TAB && field) {
        (void)focusNextField(*field);
    }
}

void DesktopWindow::pumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == EventWait::wakeEventType()) continue;
        inputSinceFrame_ = true;
        switch (e.type) {
        case SDL_QUIT: closed_ = true; break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) handleMouse(0, e.button.x, e.button.y);
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.state & SDL_BUTTON_LMASK) handleMouse(1, e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) handleMouse(2, e.button.x, e.button.y);
            break;
        case SDL_MOUSEWHEEL: {
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            const double lines = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            (void)scrollAt({x / scale_, y / scale_}, lines);
            break;
        }
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) refit(e.window.data1, e.window.data2);
            break;
        case SDL_TEXTINPUT: handleText(e.text.text); break;
        case SDL_KEYDOWN: handleKey(e.key.keysym.sym, e.key.keysym.mod); break;
        default: break;
        }
    }
}

void DesktopWindow::queueMouse(MouseAction action, Point p) {
    SDL_Event e{};
    const int x = static_cast<int>(std::lround(p.x * scale_)), y = static_cast<int>(std::lround(p.y * scale_));
    if (action == MouseAction::Drag) {
        e.type = SDL_MOUSEMOTION;
        e.motion.state = SDL_BUTTON_LMASK;
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.type = action == MouseAction::Press ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
    }
    SDL_PushEvent(&e);
}

void DesktopWindow::queueWheel(Point p, int lines) {
    SDL_WarpMouseInWindow(native_->window, static_cast<int>(p.x * scale_), static_cast<int>(p.y * scale_));
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = lines;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
}

void DesktopWindow::queueText(const std::string& text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text.c_str());
    SDL_PushEvent(&e);
}

void DesktopWindow::queueKey(Key key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    switch (key) {
    case Key::Return: e.key.keysym.sym = SDLK_RETURN; break;
    case Key::Tab: e.key.keysym.sym = SDLK_TAB; break;
    case Key::Backspace: e.key.keysym.sym = SDLK_BACKSPACE; break;
    case Key::Delete: e.key.keysym.sym = SDLK_DELETE; break;
    case Key::Escape: e.key.keysym.sym = SDLK_ESCAPE; break;
    case Key::Quit:
        e.key.keysym.sym = SDLK_q;
        e.key.keysym.mod = KMOD_LCTRL;
        break;
    }
    SDL_PushEvent(&e);
}

bool DesktopWindow::inputQueued() const {
    SDL_PumpEvents();
    return SDL_HasEvents(SDL_FIRSTEVENT, EventWait::wakeEventType() - 1) ||
           SDL_HasEvents(EventWait::wakeEventType() + 1, SDL_LASTEVENT);
}

std::shared_ptr<Image> DesktopWindow::screenshot() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(native_->renderer, &w, &h);
    if (w <= 0 || h <= 0) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(s);
    if (SDL_RenderReadPixels(native_->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, cairo_image_surface_get_data(s),
                             cairo_image_surface_get_stride(s)) != 0) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // The desktop's pixels are opaque.
    auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
    int stride = cairo_image_surface_get_stride(s) / 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[y * stride + x] |= 0xFF000000u;
    cairo_surface_mark_dirty(s);
    return Image::adoptSurface(s, scale_);
}

#else

bool DesktopWindow::displayAvailable() { return false; }
DesktopWindow::DesktopWindow(std::unique_ptr<Native> native, double scale) : native_(std::move(native)), scale_(scale) {}
DesktopWindow::~DesktopWindow() = default;
std::unique_ptr<DesktopWindow> DesktopWindow::open(double) { return nullptr; }
void DesktopWindow::start(std::function<void()>) {}
void DesktopWindow::stop() {}
void DesktopWindow::pumpEvents() {}
void DesktopWindow::presentFrame() {}
void DesktopWindow::handleMouse(int, int, int) {}
void DesktopWindow::handleKey(int, unsigned) {}
void DesktopWindow::handleText(const std::string&) {}
void DesktopWindow::resizeIfTurned() {}
bool DesktopWindow::changedSinceLastFrame() { return false; }
std::shared_ptr<Image> DesktopWindow::screenshot() const { return nullptr; }
void DesktopWindow::queueMouse(MouseAction, Point) {}
bool DesktopWindow::inputQueued() const { return false; }
void DesktopWindow::queueWheel(Point, int) {}
void DesktopWindow::queueText(const std::string&) {}
void DesktopWindow::queueKey(Key) {}

#endif

}  // namespace platform
