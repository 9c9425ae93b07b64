#include "platform/ui/DesktopWindow.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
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
constexpr double kStripButtonHeight = 44;
constexpr double kStripSpacing = 10;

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
}  // namespace

std::shared_ptr<Image> DesktopWindow::composeScreen(double scale) { return Application::shared().renderScreen(scale); }

void DesktopWindow::setControlStrip(std::vector<StripButton> buttons) { pendingStrip() = std::move(buttons); }

Rect DesktopWindow::stripPanel(Size screen, std::size_t count) {
    if (count == 0) return Rect(screen.width, 0, 0, 0);
    return Rect(screen.width, 0, kStripWidth, screen.height);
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

std::optional<std::size_t> DesktopWindow::stripButtonAt(Size screen, std::size_t count, Point p) {
    const auto frames = stripButtonFrames(screen, count);
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].contains(p)) return i;
    return std::nullopt;
}

std::shared_ptr<Image> DesktopWindow::composeWindow(double scale, const std::vector<StripButton>& buttons) {
    auto screenImage = composeScreen(scale);
    if (!screenImage || buttons.empty()) return screenImage;
    const Size screen = Screen::main().bounds().size;
    const Rect panel = stripPanel(screen, buttons.size());
    auto context = GraphicsContext::makeImageContext(Size{panel.maxX(), screen.height}, true, scale);
    if (!context) return nullptr;
    context->drawImage(*screenImage, Rect(0, 0, screen.width, screen.height));
    context->setFillColor(Color::rgb255(48, 48, 48));
    context->fillRect(panel);
    const auto frames = stripButtonFrames(screen, buttons.size());
    for (std::size_t i = 0; i < frames.size(); ++i) drawStripButton(*context, frames[i], buttons[i].title);
    return context->makeImage();
}

bool DesktopWindow::clickStrip(const std::vector<StripButton>& buttons, Size screen, Point pressed, Point released) {
    const auto button = stripButtonAt(screen, buttons.size(), pressed);
    if (!button || stripButtonAt(screen, buttons.size(), released) != button || !buttons[*button].action) return false;
    DispatchQueue::main()->async(buttons[*button].action);
    return true;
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
    if (scale <= 0) {
        SDL_Rect usable;
        scale = 1;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0)
            scale = std::clamp(std::floor(usable.h * 0.9 / screen.height() * 4) / 4, 0.5, 2.0);
    }
    auto native = std::make_unique<Native>();
    const Rect panel = stripPanel(screen.size, pendingStrip().size());
    int w = static_cast<int>(std::lround(panel.maxX() * scale)), h = static_cast<int>(std::lround(screen.height() * scale));
    native->window = SDL_CreateWindow("Morvanta", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_SHOWN);
    if (!native->window) return nullptr;
    native->renderer = SDL_CreateRenderer(native->window, -1, SDL_RENDERER_SOFTWARE);
    if (!native->renderer) return nullptr;
    native->texture = SDL_CreateTexture(native->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!native->texture) return nullptr;
    SDL_StartTextInput();
    auto window = std::unique_ptr<DesktopWindow>(new DesktopWindow(std::move(native), scale));
    window->strip_ = pendingStrip();
    return window;
}

void DesktopWindow::start() {
    if (timer_) return;
    timer_ = Timer::scheduled(seconds(1.0 / 30), true, [this](Timer&) {
        pumpEvents();
        presentFrame();
    }, RunLoop::main());
}

void DesktopWindow::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void DesktopWindow::presentFrame() {
    auto image = composeWindow(scale_, strip_);
    if (!image) return;
    cairo_surface_t* s = image->surface();
    cairo_surface_flush(s);
    SDL_UpdateTexture(native_->texture, nullptr, cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s));
    SDL_RenderClear(native_->renderer);
    SDL_RenderCopy(native_->renderer, native_->texture, nullptr, nullptr);
    SDL_RenderPresent(native_->renderer);
}

void DesktopWindow::handleMouse(int phase, int x, int y) {
    Point p{x / scale_, y / scale_};
    const Size screen = Screen::main().bounds().size;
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
        for (auto it = windows.rbegin(); it != windows.rend() && !touchWindow_; ++it)
            if ((*it)->hitTest(p - (*it)->frame().origin, nullptr)) touchWindow_ = *it;
        if (!touchWindow_) return;
        mouseDown_ = true;
        touchWindow_->touchDown(p - touchWindow_->frame().origin);
    } else if (mouseDown_ && touchWindow_) {
        Point local = p - touchWindow_->frame().origin;
        if (phase == 1) touchWindow_->touchMove(local);
        else {
            touchWindow_->touchUp(local);
            mouseDown_ = false;
            touchWindow_.reset();
        }
    }
}

void DesktopWindow::pumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        auto* responder = Responder::firstResponder();
        auto* field = dynamic_cast<TextField*>(responder);
        auto* text = dynamic_cast<TextView*>(responder);
        switch (e.type) {
        case SDL_QUIT: closed_ = true; break;
        case SDL_MOUSEBUTTONDOWN: handleMouse(0, e.button.x, e.button.y); break;
        case SDL_MOUSEMOTION:
            if (e.motion.state & SDL_BUTTON_LMASK) handleMouse(1, e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONUP: handleMouse(2, e.button.x, e.button.y); break;
        case SDL_TEXTINPUT:
            if (field) field->insertText(e.text.text);
            else if (text) text->insertText(e.text.text);
            break;
        case SDL_KEYDOWN:
            if (e.key.keysym.sym == SDLK_BACKSPACE) {
                if (field) field->deleteBackward();
                else if (text) text->deleteBackward();
            } else if (e.key.keysym.sym == SDLK_RETURN) {
                if (field) field->pressReturn();
                else if (text) text->insertText("\n");
            }
            break;
        default: break;
        }
    }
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
void DesktopWindow::start() {}
void DesktopWindow::stop() {}
void DesktopWindow::pumpEvents() {}
void DesktopWindow::presentFrame() {}
void DesktopWindow::handleMouse(int, int, int) {}
std::shared_ptr<Image> DesktopWindow::screenshot() const { return nullptr; }

#endif

}  // namespace platform
