/*
 * Builds, lays out, draws and animates one notification banner, while the shared manager decides
 * when it moves. A banner is made hidden outside its resting place; show() and hide() only ask the
 * manager, and showAlertBanner, hideAlertBanner and pushAlertBanner do the moving. Each of these
 * sets `state` and starts a position animation under a named key. The end of that animation comes
 * back through animationDidStop, which tells the manager and moves `state` on. Layout reads the
 * superview, so the banner has to be in a view before it is measured.
 */
#include "ui/widgets/AlertBanner.h"

#include <cstdio>
#include <limits>
#include <random>

#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerPresentation.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Window.h"
#include "ui/widgets/AlertBannerManager.h"
#include "ui/widgets/BannerSupport.h"

namespace pos {

using namespace platform;

namespace {

// The space left of the icon, between icon and labels, right of the labels, and above the title.
constexpr double kBannerMargin = 10;

// Tells the banner of the end of one of its animations, by the animation's name.
class BannerAnimationDelegate : public AnimationDelegate {
public:
    BannerAnimationDelegate(std::weak_ptr<AlertBanner> banner, std::string anim)
        : banner_(std::move(banner)), anim_(std::move(anim)) {}
    void animationDidStop(Animation&, bool finished) override {
        if (auto banner = banner_.lock()) banner->animationDidStop(anim_, finished);
    }
    const std::string& anim() const { return anim_; }

private:
    // Weak, because the animation sits on the banner's own layer: a strong pointer would let
    // banner, layer, animation and delegate keep each other alive.
    std::weak_ptr<AlertBanner> banner_;
    std::string anim_;
};

// Gives printable text for unknown values too, since description() passes the result straight to
// %s.
const char* styleName(int style) {
    switch (style) {
        case AlertBannerStyleSuccess: return "AlertBannerStyleSuccess";
        case AlertBannerStyleFailure: return "AlertBannerStyleFailure";
        case AlertBannerStyleNotify: return "AlertBannerStyleNotify";
        case AlertBannerStyleWarning: return "AlertBannerStyleWarning";
        default: return "(null)";
    }
}

const char* positionName(int position) {
    switch (position) {
        case AlertBannerPositionTop: return "AlertBannerPositionTop";
        case AlertBannerPositionBottom: return "AlertBannerPositionBottom";
        case AlertBannerPositionUnderNavBar: return "AlertBannerPositionUnderNavBar";
        default: return "(null)";
    }
}

double resizeDuration() { return Device::current().userInterfaceIdiom == UserInterfaceIdiom::Pad ? 0.4 : 0.3; }

// The hard shadow, with no blur and one unit upwards, makes the light text look engraved on the
// coloured ground. setStyle later weakens its opacity for the warning style.
void styleLabel(Label& label) {
    label.setBackgroundColor(Color::clearColor());
    label.setTextColor(Color::white(1, 0.9));
    label.setTextAlignment(TextAlignment::Left);
    label.layer()->shadowColor = Color::blackColor();
    label.layer()->shadowOffset = Size{0, -1};
    label.layer()->shadowOpacity = 0.3;
    label.layer()->shadowRadius = 0;
}

}  // namespace

Logger& AlertBanner::log() {
    static Logger logger("AlertBanner", false);
    return logger;
}

// No colour for a style outside the four; drawRect then leaves out the gradient and draws just the
// edge lines.
std::optional<Color> AlertBanner::styleColor(int style) {
    switch (style) {
        case AlertBannerStyleSuccess: return Color::rgb255(77, 175, 67);
        case AlertBannerStyleFailure: return Color::rgb255(173, 48, 48);
        case AlertBannerStyleNotify: return Color::rgb255(48, 110, 173);
        case AlertBannerStyleWarning: return Color::rgb255(211, 209, 100);
        default: return std::nullopt;
    }
}

// The banner starts fully transparent and is faded in by showAlertBanner. `delegate` is a raw
// pointer, so manager_ holds the shared manager for as long as the banner lives. The tag is a
// random number from 0 to 32766.
AlertBanner::AlertBanner() : View(Rect()) {
    setUserInteractionEnabled(true);
    setAlpha(0);
    layer()->shadowOpacity = 0.5;
    static std::mt19937 tags(std::random_device{}());
    setTag(static_cast<int>(tags() % 32767));
    setupSubviews();
    manager_ = AlertBannerManager::sharedManager();
    delegate = manager_.get();
}

// Has to run before setStyle or any measuring, which use the three subviews without a null check.
// The title stays on one line and is cut with an ellipsis; the subtitle has no line limit and
// wraps, so it is what makes a banner grow taller.
void AlertBanner::setupSubviews() {
    styleImageView = std::make_shared<ImageView>(Rect());
    titleLabel = std::make_shared<Label>(Rect());
    subtitleLabel = std::make_shared<Label>(Rect());
    styleLabel(*titleLabel);
    styleLabel(*subtitleLabel);
    titleLabel->setFont(Font::systemFont(13));
    titleLabel->setNumberOfLines(1);
    titleLabel->setLineBreakMode(LineBreakMode::TruncateTail);
    subtitleLabel->setFont(Font::systemFont(10));
    subtitleLabel->setNumberOfLines(0);
    subtitleLabel->setLineBreakMode(LineBreakMode::WordWrap);
    addSubview(styleImageView);
    addSubview(titleLabel);
    addSubview(subtitleLabel);
}

// The order matters: texts, style icon and position all enter the measurements, and the superview
// gives the width, so they are set before setInitialLayout. Returns null for a null view, or for
// the navigation bar position in anything but a window.
std::shared_ptr<AlertBanner> AlertBanner::alertBannerForView(const std::shared_ptr<View>& view, int style, int position,
                                                             const std::optional<std::string>& title,
                                                             const std::optional<std::string>& subtitle,
                                                             TappedBlock block) {
    if (!view) return nullptr;
    if (position == AlertBannerPositionUnderNavBar && !dynamic_cast<Window*>(view.get())) {
        log().log("Wrong AlertBannerStyle For View Type: AlertBannerPositionUnderNavBar should only be used if you are "
                  "presenting the alert banner on the AppDelegate window. Use AlertBannerPositionTop or "
                  "AlertBannerPositionBottom for normal UIViews");
        return nullptr;
    }
    auto banner = std::make_shared<AlertBanner>();
    // A missing title becomes a space, not an empty string, so titleHeight still reserves a line
    // for it. A missing subtitle becomes empty and takes no height.
    banner->titleLabel->setText(title.value_or(" "));
    banner->subtitleLabel->setText(subtitle.value_or(""));
    banner->hasSubtitle_ = subtitle.has_value();
    banner->setStyle(style);
    banner->position = position;
    banner->state = AlertBannerStateHidden;
    view->addSubview(banner);
    banner->setInitialLayout();
    banner->updateSizeAndSubviewsAnimated(false);
    // With a block given, the tap belongs to the block and the banner stays until the block or the
    // timer hides it. The flag is written directly, before the block is stored, because
    // setAllowTapToDismiss refuses only the value true.
    if (block) banner->allowTapToDismiss_ = false;
    banner->tappedBlock = std::move(block);
    return banner;
}

std::vector<std::shared_ptr<AlertBanner>> AlertBanner::alertBannersInView(View& view) {
    return AlertBannerManager::sharedManager()->alertBannersInView(view);
}

void AlertBanner::hideAlertBannersInView(View& view) { AlertBannerManager::sharedManager()->hideAlertBannersInView(view); }

void AlertBanner::hideAllAlertBanners() { AlertBannerManager::sharedManager()->hideAllAlertBanners(); }

// Passes the request to the manager along with the display time; the banner itself moves when
// showAlertBanner is called.
void AlertBanner::show() {
    if (delegate) delegate->showAlertBanner(*this, secondsToShow);
}

void AlertBanner::hide() {
    if (delegate) delegate->hideAlertBanner(*this);
}

void AlertBanner::setStyle(int newStyle) {
    style_ = newStyle;
    static const char* const kIcons[] = {"bannerSuccess.png", "bannerFailure.png", "bannerNotify.png", "bannerAlert.png"};
    // The style value is the index into kIcons, so anything outside 0 to 3 must stop here. The
    // value is still stored, and the image is left as it was.
    if (newStyle < AlertBannerStyleSuccess || newStyle > AlertBannerStyleWarning) return;
    styleImageView->setImage(Image::named(kIcons[newStyle]));
    if (newStyle == AlertBannerStyleWarning) {
        titleLabel->layer()->shadowOpacity = 0.2;
        subtitleLabel->layer()->shadowOpacity = 0.2;
    }
}

// Keeps the rule that a banner with a block is not also dismissed by the same tap: true is logged
// and ignored while a block is set, false is always taken.
void AlertBanner::setAllowTapToDismiss(bool allow) {
    if (allow && tappedBlock) {
        log().log("allowTapToDismiss should be set to NO when a tappedBlock is used. If you want to reinstate the tap "
                  "to dismiss behavior, call [alertBanner hide] in tappedBlock.");
        return;
    }
    allowTapToDismiss_ = allow;
}

// The width left for text after three margins and the icon. With a 320 wide superview and a 20
// wide icon that is 320 - 30 - 20 = 270. Without a superview the result is negative, which is why
// the layout methods return early in that case.
double AlertBanner::labelWidth() const {
    const double iconWidth = styleImageView->image() ? styleImageView->image()->size().width : 0;
    return (superview() ? superview()->bounds().width() : 0) - 3 * kBannerMargin - iconWidth;
}

double AlertBanner::titleHeight() const {
    if (titleLabel->text().empty()) return 0;
    return TextLayout::sizeOfLine(titleLabel->text(), titleLabel->font()).height;
}

// Measures the wrapped text at labelWidth() with unlimited height, so the result changes with the
// superview's width and has to be taken again after a rotation.
double AlertBanner::subtitleHeight() const {
    if (subtitleLabel->text().empty()) return 0;
    TextAttributes attributes;
    attributes.font = subtitleLabel->font();
    attributes.lineBreakMode = LineBreakMode::WordWrap;
    return TextLayout::boundingSize(subtitleLabel->text(), attributes,
                                    Size{labelWidth(), std::numeric_limits<double>::max()}).height;
}

// The fixed part is 10 above and 10 below the text, plus 5 between title and subtitle when both
// are there. A title of 16 and a subtitle of 12 give 53: title from 10 to 26, subtitle from 31 to
// 43, then 10 free.
double AlertBanner::bannerHeight() const {
    const bool both = hasSubtitle_ && !titleLabel->text().empty();
    return titleHeight() + subtitleHeight() + (both ? 25 : 20);
}

// Puts the banner at the place from which it slides in, one banner height away from where it will
// rest. showAlertBanner calls it again if the superview's bounds have changed since.
void AlertBanner::setInitialLayout() {
    View* parent = superview();
    if (!parent) return;
    // With the anchor at the top left corner, the layer's position equals the frame's origin, so
    // the animations can work with plain y values. It is set before the frame for that reason.
    layer()->setAnchorPoint(Point{0, 0});
    parentFrameUponCreation = parent->bounds();
    const double height = bannerHeight(), width = parent->bounds().width();
    const bool onWindow = dynamic_cast<Window*>(parent) != nullptr;
    double y = 0;
    switch (position) {
        case AlertBannerPositionTop:
            y = -height + (onWindow ? 20 : 0);
            if (onWindow && BannerSupport::iOSVersion() >= 7.0f) y += BannerSupport::navigationBarHeight() + 20;
            break;
        case AlertBannerPositionBottom: y = parent->bounds().height(); break;
        // The banner's lower edge starts at the lower edge of the navigation bar. With a bar of 44
        // and a banner of 50, y is 44 + 20 - 50 = 14, and the lower edge is at 64.
        case AlertBannerPositionUnderNavBar: y = BannerSupport::navigationBarHeight() + 20 - height; break;
        default: break;
    }
    setFrame(Rect(0, y, width, height));
    // The mask lets through only what lies below the banner's starting lower edge, so the banner
    // is invisible at first and seems to come out from under the bar. It moves up by the banner's
    // height while the banner moves down by as much, which keeps the visible edge still on the
    // screen.
    if (position == AlertBannerPositionUnderNavBar) {
        auto mask = std::make_shared<ShapeLayer>();
        mask->setFrame(Rect(0, 0, width, parent->bounds().height() + height));
        mask->setAnchorPoint(Point{0, 0});
        mask->setPosition(Point{0, 0});
        mask->path = BezierPath::rect(Rect(0, height, width, parent->bounds().height()));
        layer()->setMask(mask);
    }
}

// Fits the banner to the superview's current width and its own text height, then places icon and
// labels. The layer's bounds take the new value at once; when animated, the animation only plays
// the way there from the old bounds.
void AlertBanner::updateSizeAndSubviewsAnimated(bool animated) {
    View* parent = superview();
    if (!parent) return;
    const double width = labelWidth(), height = bannerHeight(), duration = resizeDuration();
    const Rect oldBounds = layer()->bounds();
    const Rect newBounds(oldBounds.origin.x, oldBounds.origin.y, parent->frame().width(), height);
    layer()->setBounds(newBounds);
    if (animated) {
        auto resize = BasicAnimation::withKeyPath("bounds");
        resize->fromValue = oldBounds;
        resize->toValue = newBounds;
        resize->duration = duration;
        layer()->addAnimation(resize, "bounds");
    }
    auto place = [this, width, height] {
        const Size icon = styleImageView->image() ? styleImageView->image()->size() : Size{0, 0};
        styleImageView->setFrame(Rect(kBannerMargin, height / 2 - icon.height / 2, icon.width, icon.height));
        const double labelX = styleImageView->frame().maxX() + kBannerMargin;
        titleLabel->setFrame(Rect(labelX, kBannerMargin, width, titleHeight()));
        // Reads the title's frame, so the title has to be placed first.
        subtitleLabel->setFrame(Rect(labelX, titleLabel->frame().maxY() + 5, width, subtitleHeight()));
    };
    if (animated) View::animate(duration, place);
    else place();
    // The shadow path is a fixed shape and does not follow the bounds, so it is rebuilt after each
    // resize. It reaches 10 past both sides, which puts the shadow's ends outside the banner's
    // width.
    if (showShadow_) {
        const Rect b = layer()->bounds();
        layer()->shadowPath = BezierPath::rect(Rect(b.minX() - 10, b.minY(), b.width() + 20, b.height()));
    }
}

// Reads `position` and the current bounds, so both should be settled before the call. The shadow
// points away from the banner's edge: up for a bottom banner, down otherwise. Besides the shadow
// it also sets fadeInDuration, overwriting a value set earlier.
void AlertBanner::setShowShadow(bool show) {
    showShadow_ = show;
    const double oldRadius = layer()->shadowRadius;
    double target = 0;
    if (show) {
        layer()->shadowColor = Color::blackColor();
        layer()->shadowOffset = Size{0, position == AlertBannerPositionBottom ? -1.0 : 1.0};
        const Rect b = layer()->bounds();
        layer()->shadowPath = BezierPath::rect(Rect(b.minX() - 10, b.minY(), b.width() + 20, b.height()));
        fadeInDuration = 0.15;
        target = 3;
    } else {
        layer()->shadowRadius = 0;
        layer()->shadowOffset = Size{0, 0};
        fadeInDuration = position == AlertBannerPositionTop && BannerSupport::iOSVersion() >= 7.0f ? 0.15 : 0;
    }
    layer()->shouldRasterize = true;
    layer()->shadowRadius = target;
    auto radius = BasicAnimation::withKeyPath("shadowRadius");
    radius->fromValue = oldRadius;
    radius->toValue = target;
    radius->duration = fadeOutDuration;
    layer()->addAnimation(radius, "shadowRadius");
}

// Moves the layer's real position to the end first and lets the animation play over it; otherwise
// the layer would jump back when the animation is removed. `anim` is both the layer's key and the
// name handed to animationDidStop. With reportsToBanner false, the end of the move changes no
// state.
void AlertBanner::animatePosition(Point from, Point to, double duration, TimingFunction timing, const std::string& anim,
                                  bool reportsToBanner) {
    layer()->setPosition(to);
    auto move = BasicAnimation::withKeyPath("position");
    move->fromValue = from;
    move->toValue = to;
    move->duration = duration;
    move->timingFunction = timing;
    if (reportsToBanner)
        move->delegate = std::make_shared<BannerAnimationDelegate>(std::static_pointer_cast<AlertBanner>(shared()), anim);
    LayerPresentation::addAnimation(*layer(), move, anim);
}

// Shows in two steps: a fade to bannerOpacity, then, after fadeInDuration, the slide by one banner
// height. Does nothing once the banner has left its superview.
void AlertBanner::showAlertBanner() {
    View* parent = superview();
    if (!parent) return;
    // The banner may have waited while the superview was resized or turned, so its starting place
    // and sizes are worked out afresh.
    if (parent->bounds() != parentFrameUponCreation) {
        setInitialLayout();
        updateSizeAndSubviewsAnimated(false);
    }
    if (delegate) delegate->alertBannerWillShow(*this, *parent);
    state = AlertBannerStateShowing;
    setLeaving(false);
    View::animate(fadeInDuration, 0, CurveLinear, [this] { setAlpha(bannerOpacity); });
    // The delayed block holds the banner weakly, so one released during the fade is simply not
    // slid in.
    std::weak_ptr<AlertBanner> weak = std::static_pointer_cast<AlertBanner>(shared());
    DispatchQueue::main()->after(seconds(fadeInDuration), [weak] {
        auto self = weak.lock();
        if (!self) return;
        const double height = self->frame().height();
        if (self->position == AlertBannerPositionUnderNavBar && self->layer()->mask()) {
            auto mask = self->layer()->mask();
            auto slide = BasicAnimation::withKeyPath("position");
            slide->fromValue = mask->position();
            slide->toValue = Point{0, -height};
            slide->duration = self->showAnimationDuration;
            slide->timingFunction = TimingFunction::EaseOut;
            mask->setPosition(Point{0, -height});
            mask->addAnimation(slide, "position");
        }
        const Point from = self->layer()->position();
        // The y axis points down, so a bottom banner moves by a negative height: in a 480 high
        // view a banner of 50 goes from 480 to 430. The others move down.
        const double signedHeight = self->position == AlertBannerPositionBottom ? -height : height;
        self->animatePosition(from, Point{from.x, from.y + signedHeight}, self->showAnimationDuration,
                              TimingFunction::EaseOut, kShowKey, true);
    });
}

// The reverse of the slide in: back by one height, with the mask returning to its origin in step.
// The banner stays in its superview until animationDidStop has run the fade and finishHiding has
// removed it.
void AlertBanner::hideAlertBanner() {
    View* parent = superview();
    if (!parent) return;
    if (delegate) delegate->alertBannerWillHide(*this, *parent);
    state = AlertBannerStateHiding;
    // Until it is gone the banner takes no touch but keeps those on it off the screen under it
    // (a double tap's second tap); a desktop key passes it.
    setLeaving(true);
    const double height = frame().height();
    if (position == AlertBannerPositionUnderNavBar && layer()->mask()) {
        auto mask = layer()->mask();
        auto slide = BasicAnimation::withKeyPath("position");
        slide->fromValue = mask->position();
        slide->toValue = Point{0, 0};
        slide->duration = hideAnimationDuration;
        slide->timingFunction = TimingFunction::EaseIn;
        mask->setPosition(Point{0, 0});
        mask->addAnimation(slide, "position");
    }
    const Point from = layer()->position();
    const double signedHeight = position == AlertBannerPositionBottom ? height : -height;
    animatePosition(from, Point{from.x, from.y + signedHeight}, hideAnimationDuration, TimingFunction::EaseIn, kHideKey,
                    true);
}

// Shifts the banner by `distance`, further into the view for a positive value; a bottom banner
// goes up. `forward` picks the state, duration and timing, not the direction.
void AlertBanner::pushAlertBanner(double distance, bool forward, double delay) {
    state = forward ? AlertBannerStateMovingForward : AlertBannerStateMovingBackward;
    const double signedDistance = position == AlertBannerPositionBottom ? -distance : distance;
    const Point start = isAnimating() ? LayerPresentation::presentationPosition(*layer()) : layer()->position();
    // The end is counted from the layer's real position, where it was already heading, and not
    // from where it is drawn. With the real y at 0, drawn at -20 and a distance of 50, it runs
    // from -20 to 50.
    const Point end{start.x, layer()->position().y + signedDistance};
    std::weak_ptr<AlertBanner> weak = std::static_pointer_cast<AlertBanner>(shared());
    DispatchQueue::main()->after(seconds(delay), [weak, start, end, forward] {
        auto self = weak.lock();
        if (!self) return;
        self->animatePosition(start, end, forward ? self->showAnimationDuration : self->hideAnimationDuration,
                              forward ? TimingFunction::EaseOut : TimingFunction::EaseIn, kMoveKey, true);
    });
}

// A show or hide animation that is taken away before it ends still completes its step, so
// that the banner's edge is given back and the banners queued behind it come.
void AlertBanner::animationDidStop(const std::string& anim, bool finished) {
    View* parent = superview();
    if (anim == kShowKey) {
        // The manager hears of it before the state turns visible; taps are ignored until then.
        if (delegate && parent) delegate->alertBannerDidShow(*this, *parent);
        state = AlertBannerStateVisible;
    } else if (anim == kHideKey) {
        // An interrupted slide has no visible end to fade from, so the banner goes transparent and
        // is finished at once.
        if (!finished) {
            setAlpha(0);
            finishHiding();
            return;
        }
        std::weak_ptr<AlertBanner> weak = std::static_pointer_cast<AlertBanner>(shared());
        View::animate(fadeOutDuration, 0, CurveLinear, [this] { setAlpha(0); }, [weak](bool) {
            if (auto self = weak.lock()) self->finishHiding();
        });
    } else if (anim == kMoveKey) {
        state = AlertBannerStateVisible;
    }
}

// Runs its work once: the state is set to hidden before the manager is told, so a second call
// returns at the top. The manager is told while the superview is still known. `keep` holds the
// banner to the end, since removal can drop the last other reference.
void AlertBanner::finishHiding() {
    if (state == AlertBannerStateHidden) return;
    auto keep = shared();
    state = AlertBannerStateHidden;
    if (View* parent = superview(); parent && delegate) delegate->alertBannerDidHide(*this, *parent);
    removeFromSuperview();
}

// Sends the banner to a new resting y after the superview turned, without losing a show, hide or
// push in progress. `y` is where the banner would stand when shown.
void AlertBanner::updatePositionAfterRotationWithY(double y, bool animated) {
    Point start = layer()->position();
    double duration = 0.3;
    TimingFunction timing = TimingFunction::Linear;
    std::string replacedKey;
    if (isAnimating()) {
        // The state tells which key the running animation was added under. The new animation takes
        // over its key, timing and remaining time, so animationDidStop later completes the same
        // step. After 0.1 of 0.25 seconds, 0.15 are left.
        replacedKey = state == AlertBannerStateShowing ? kShowKey : state == AlertBannerStateHiding ? kHideKey : kMoveKey;
        if (auto running = layer()->animationForKey(replacedKey)) {
            timing = running->timingFunction;
            duration = std::max(0.0, running->duration - LayerPresentation::elapsedSeconds(*layer(), replacedKey).value_or(0));
            start = LayerPresentation::presentationPosition(*layer());
            // Replaced, not ended: the new animation carries the step to its end.
            running->delegate = nullptr;
            layer()->removeAnimationForKey(replacedKey);
        } else {
            // The state can say moving before any animation exists, for instance during the fade
            // or a push's delay. Then nothing is replaced, and the move below does not report its
            // end.
            replacedKey.clear();
        }
    }
    // A banner on its way out must end one height beyond `y`, on the side of its own edge: lower
    // for a bottom banner, higher for the others.
    if (state == AlertBannerStateHiding || state == AlertBannerStateMovingBackward)
        y += position == AlertBannerPositionBottom ? layer()->bounds().height() : -layer()->bounds().height();
    const Point end{start.x, y};
    if (!animated) {
        layer()->setPosition(end);
        return;
    }
    // A bottom banner's y depends on its height, so it moves in the same time as the resize to
    // keep its edge in place.
    if (position == AlertBannerPositionBottom) duration = resizeDuration();
    animatePosition(start, end, duration, timing, replacedKey, !replacedKey.empty());
}

std::string AlertBanner::description() const {
    char text[512];
    const Rect f = frame();
    std::snprintf(text, sizeof text, "<%s: %p; frame = {{%g, %g}, {%g, %g}}; style = %s; position = %s; superview = <%s: %p>",
                  className().c_str(), static_cast<const void*>(this), f.origin.x, f.origin.y, f.width(), f.height(),
                  styleName(style_), positionName(position), superview() ? superview()->className().c_str() : "(null)",
                  static_cast<const void*>(superview()));
    return text;
}

void AlertBanner::touchesBegan(const TouchSet& touches, const Event& event) {
    View::touchesBegan(touches, event);
    // Touches during a slide or push neither run the block nor dismiss. The block runs first, and
    // the manager is asked to hide only if dismissing by tap is still allowed afterwards.
    if (state != AlertBannerStateVisible) return;
    if (tappedBlock) tappedBlock(*this);
    if (allowTapToDismiss_ && delegate) delegate->hideAlertBanner(*this);
}

bool AlertBanner::pointInside(Point p, const Event* event) const {
    if (!isLeaving()) return View::pointInside(p, event);
    // The layer's real position is already the end of the slide, so the point is shifted by the
    // distance between real and drawn place. With the real y at -50 and the drawn y at -20, a
    // local y of 60 becomes 30, inside a banner 50 high.
    const Point drawn = LayerPresentation::presentationPosition(*layer());
    const Point model = layer()->position();
    return View::pointInside(Point{p.x + model.x - drawn.x, p.y + model.y - drawn.y}, event);
}

// Paints the style colour running to a darker shade at the bottom, or flat if no darker shade is
// given. A dark line along the lower edge and a light one along the upper edge, drawn last so that
// they lie on top, give it a raised look.
void AlertBanner::drawRect(GraphicsContext& context, const Rect& rect) {
    const auto top = styleColor(style_);
    if (top) {
        Gradient gradient{{*top, BannerSupport::darkerColor(*top).value_or(*top)}, {0, 1}};
        context.drawLinearGradient(gradient, Point{0, 0}, Point{0, bounds().height()});
    }
    context.setFillColor(Color::white(0, 0.6));
    context.fillRect(Rect(0, rect.height() - 1, rect.width(), 1));
    context.setFillColor(Color::white(1, 0.3));
    context.fillRect(Rect(0, 0, rect.width(), 1));
}

}  // namespace pos
