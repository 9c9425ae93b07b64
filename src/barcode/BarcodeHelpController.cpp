/*
 * Shows the scanner's help page in a web view above a toolbar with Done and, when there is a page
 * to return to, a back arrow. viewDidLoad builds both and starts loading the bundled page; a
 * finished load arrives in didFinishLoad, which tells the help page its reason, reveals the web
 * view and brings the toolbar up to date. Links other than file addresses are put to the user in
 * an alert instead of being loaded. fadeInOver, fadeOut and leave place the page over a host view
 * and take it away again, while dismiss hands the closing to the delegate or closes the presented
 * screen.
 */
#include "barcode/BarcodeHelpController.h"

#include <cstdio>

#include "barcode/BarcodeLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"

namespace pos {

namespace {

using platform::Rect;

// Taken from the height of the web view and given to the toolbar: a root 480 high leaves 436 for
// the page.
constexpr double kHelpToolbarHeight = 44;
constexpr double kHelpFadeSeconds = 0.2;

const platform::Color& helpBackground() {
    static const platform::Color colour = platform::Color::white(0.125, 1);
    return colour;
}

// The Back item's arrow, drawn white on clear.
std::shared_ptr<platform::Image> backArrowImage() {
    if (auto named = platform::Image::named("barcode-back.png"))
        return named;
    platform::GraphicsContext::beginImageContext({20, 20}, false, 2);
    if (auto* context = platform::GraphicsContext::current()) {
        context->setStrokeColor(platform::Color::whiteColor());
        context->setLineWidth(3);
        context->beginPath();
        context->moveTo({14, 3});
        context->addLineTo({6, 10});
        context->addLineTo({14, 17});
        context->strokePath();
    }
    // The image has to be fetched before the context ends; without a current context the drawing
    // is skipped, but the end call still pairs with the begin.
    auto image = platform::GraphicsContext::imageFromCurrentImageContext();
    platform::GraphicsContext::endImageContext();
    return image;
}

// The info glyph: a ring with a dot and a stem, white on clear.
std::shared_ptr<platform::Image> infoGlyphImage() {
    platform::GraphicsContext::beginImageContext({22, 22}, false, 2);
    if (auto* context = platform::GraphicsContext::current()) {
        context->setStrokeColor(platform::Color::whiteColor());
        context->setFillColor(platform::Color::whiteColor());
        context->setLineWidth(1.5);
        context->strokeEllipse(Rect(1, 1, 20, 20));
        // Dot and stem share the ring's centre line at x = 11: 9.75 + 2.5 / 2, 10 + 2 / 2 and 1 +
        // 20 / 2.
        context->fillEllipse(Rect(9.75, 5, 2.5, 2.5));
        context->fillRect(Rect(10, 9, 2, 8));
    }
    auto image = platform::GraphicsContext::imageFromCurrentImageContext();
    platform::GraphicsContext::endImageContext();
    return image;
}

bool isFileURL(const std::string& url) { return url.rfind("file:", 0) == 0; }

}  // namespace

BarcodeHelpController::BarcodeHelpController(std::optional<std::string> reason)
    : reason_(reason ? *reason : kReasonInfo) {}

BarcodeHelpController::~BarcodeHelpController() {
    // The web view was given a pointer to this page; clearing it keeps a web view that lives
    // longer from calling a destroyed delegate.
    if (webView_)
        webView_->delegate = nullptr;
}

// The reason goes into the script as a quoted string: quotes, backslashes, line ends and a
// closing script tag cannot end the string or the call early.
std::string BarcodeHelpController::helpScript(const std::string& reason) {
    std::string quoted;
    // Read as unsigned, bytes of 0x80 and above reach the last branch and UTF-8 text passes
    // through unchanged; as negative values they would count as control characters.
    for (unsigned char c : reason) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '<': quoted += "\\x3C"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
                quoted += escaped;
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    // The reason a"b gives onBarcodeHelp({reason:"a\"b"});
    return "onBarcodeHelp({reason:\"" + quoted + "\"});";
}

// The web view runs no script: the page's onBarcodeHelp is played here as the page writes it,
// showing the page's part for the reason (the element "reason-" and the reason).
std::function<std::string(const std::string&)> BarcodeHelpController::pageScriptStandIn(platform::WebView& web,
                                                                                      const std::string& reason) {
    // viewDidLoad stores this handler in the web view it refers to, so it must not be used beyond
    // that view's life. Only the exact text from helpScript has an effect; another script is
    // ignored, and the answer is an empty string either way.
    return [&web, reason](const std::string& script) {
        if (script == helpScript(reason))
            web.setElementHidden("reason-" + reason, false);
        return std::string();
    };
}

std::shared_ptr<platform::Button> BarcodeHelpController::infoButton(std::function<void()> action) {
    auto button = platform::Button::withType(platform::ButtonType::InfoLight);
    button->setImage(infoGlyphImage());
    button->setFrame(Rect(0, 0, 44, 44));
    button->addTarget(
        button.get(), [action = std::move(action)](platform::Control&) {
            if (action)
                action();
        },
        platform::TouchUpInside);
    return button;
}

void BarcodeHelpController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto root = view();
    // Without a size the web view's height would come out as 0 - 44, so a root view with an empty
    // side gets a default frame.
    if (root->bounds().size.width == 0 || root->bounds().size.height == 0)
        root->setFrame(Rect(0, 0, 320, 480));
    const double W = root->bounds().size.width, H = root->bounds().size.height;
    root->setBackgroundColor(helpBackground());
    root->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
    webView_ = std::make_shared<platform::WebView>(Rect(0, 0, W, H - kHelpToolbarHeight));
    webView_->delegate = this;
    webView_->setBackgroundColor(helpBackground());
    webView_->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight | platform::FlexibleBottomMargin);
    // Hidden until didFinishLoad reveals it, so an empty or half-loaded page is not seen.
    webView_->setHidden(true);
    webView_->scriptHandler = pageScriptStandIn(*webView_, reason_);
    root->addSubview(webView_);
    makeToolbar(W, H);
    loadPage();
}

void BarcodeHelpController::makeToolbar(double width, double height) {
    toolbar_ = std::make_shared<platform::Toolbar>(Rect(0, height - kHelpToolbarHeight, width, kHelpToolbarHeight));
    toolbar_->barStyle = platform::BarStyle::Black;
    toolbar_->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight | platform::FlexibleTopMargin);
    // The bar's view can outlive the page (a screen replaced under it): its buttons reach the
    // page only while it lives.
    const auto page = weakScreen<BarcodeHelpController>();
    doneBtn_ = platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::Done,
                                                       [page](platform::BarButtonItem&) {
                                                           if (auto self = page.lock()) self->dismiss();
                                                       });
    backBtn_ = platform::BarButtonItem::withImage(backArrowImage(), platform::BarButtonItemStyle::Plain,
                                                  [page](platform::BarButtonItem&) {
                                                      auto self = page.lock();
                                                      if (self && self->webView_)
                                                          self->webView_->goBack();
                                                  });
    space_ = platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::FlexibleSpace);
    // Back is left out at first; didFinishLoad puts it in once the web view has a page to return
    // to.
    toolbar_->setItems({space_, doneBtn_});
    view()->addSubview(toolbar_);
}

void BarcodeHelpController::loadPage() {
    auto path = platform::Bundle::main().pathForResource("barcode-help", "html");
    // Without the page the web view stays hidden, and Done still closes the screen.
    if (!path) {
        BarcodeLog::debug().log("ERROR: unable to load barcode-help.html from bundle");
        return;
    }
    helpURL_ = "file://" + path->string();
    webView_->loadURL(helpURL_);
}

void BarcodeHelpController::viewWillAppear(bool animated) {
    if (webView_->isLoading())
        webView_->setHidden(true);
    // viewWillDisappear cleared the delegate, so a page shown again needs it set anew. webView_ is
    // made in viewDidLoad, so the view must have been loaded before this runs.
    webView_->delegate = this;
    ViewController::viewWillAppear(animated);
}

void BarcodeHelpController::viewWillDisappear(bool animated) {
    webView_->stopLoading();
    webView_->delegate = nullptr;
    ViewController::viewWillDisappear(animated);
}

bool BarcodeHelpController::isInterfaceOrientationSupported(platform::InterfaceOrientation o) {
    // orientations_ at 0 means no choice of its own: the parent is asked first, then the
    // presenting screen, and with neither the answer is no.
    if (parentViewController() && orientations_ == 0)
        return parentViewController()->shouldAutorotateToInterfaceOrientation(o);
    if (presentingViewController() && orientations_ == 0)
        return presentingViewController()->shouldAutorotateToInterfaceOrientation(o);
    // Each orientation has its own bit: value 3 is tested as (orientations_ >> 3) & 1. The
    // remainder keeps the shift below 32, where it is defined.
    return (orientations_ >> (static_cast<unsigned>(o) % 32)) & 1u;
}

void BarcodeHelpController::setInterfaceOrientationSupported(platform::InterfaceOrientation o, bool supported) {
    const unsigned bit = 1u << (static_cast<unsigned>(o) % 32);
    // Clearing the last bit brings the mask back to 0, and the question goes to the parent or
    // presenting screen again.
    orientations_ = supported ? orientations_ | bit : orientations_ & ~bit;
}

void BarcodeHelpController::willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation, double) {
    webView_->reload();
}

void BarcodeHelpController::dismiss() {
    if (delegate_ && delegate_->answersHelpControllerDidFinish())
        delegate_->helpControllerDidFinish(*this);
    else
        dismissViewController(true);
}

// The help page is told its reason whenever it has loaded (first, again on a rotation, and on
// Back from the tips): a page loaded again has forgotten what it was told.
void BarcodeHelpController::didFinishLoad(platform::WebView& view) {
    if (view.currentURL() == helpURL_) view.evaluateScript(helpScript(reason_));
    if (view.isHidden()) {
        platform::View::beginAnimations("BarcodeHelp");
        view.setHidden(false);
        platform::View::commitAnimations();
    }
    const bool canGoBack = view.canGoBack();
    // Back is present only as the first item, so the front item tells which set is showing; the
    // items are replaced, with animation, only when that differs from what canGoBack asks for.
    const bool showsBack = !toolbar_->items().empty() && toolbar_->items().front() == backBtn_;
    if (canGoBack != showsBack) {
        if (canGoBack)
            toolbar_->setItems({backBtn_, space_, doneBtn_}, true);
        else
            toolbar_->setItems({space_, doneBtn_}, true);
    }
}

bool BarcodeHelpController::shouldStartLoad(platform::WebView&, const std::string& url, platform::WebViewNavigationType) {
    if (isFileURL(url))
        return true;
    askToOpen(url);
    return false;
}

void BarcodeHelpController::askToOpen(const std::string& url) {
    // The OK action reads this field when tapped, and reaches it through a weak pointer because
    // the alert may outlast the page.
    linkURL_ = url;
    auto alert = platform::AlertController::create("Open External Link",
                                                   "Close this application and open link in Safari?",
                                                   platform::AlertControllerStyle::Alert);
    alert->addAction(platform::AlertAction::withTitle("Cancel", platform::AlertActionStyle::Cancel, nullptr));
    alert->addAction(platform::AlertAction::withTitle("OK", platform::AlertActionStyle::Default,
                                                      [page = weakScreen<BarcodeHelpController>()](platform::AlertAction&) {
                                                          auto self = page.lock();
                                                          if (self && self->linkURL_ &&
                                                              !platform::Application::shared().openURL(*self->linkURL_))
                                                              self->tellLinkNotOpened(*self->linkURL_);
                                                      }));
    presentViewController(alert, true);
}

// Where the platform opens no outside address (the desktop without a browser hand-off), OK
// would otherwise do nothing: the user is told, with the address to open elsewhere.
void BarcodeHelpController::tellLinkNotOpened(const std::string& url) {
    auto alert = platform::AlertController::create(kLinkNotOpenedTitle, url, platform::AlertControllerStyle::Alert);
    alert->addAction(platform::AlertAction::withTitle(kLinkNotOpenedButton, platform::AlertActionStyle::Default, nullptr));
    presentViewController(alert, true);
}

// The page owns its touches and keys while it fades in: its Done stands where the info
// button was, and a double click's second click would close it unread.
void BarcodeHelpController::fadeInOver(platform::View& host) {
    auto helpView = view();
    // Made clear before it joins the host, so the page is not seen at full strength before the
    // fade begins. The view() call above also loads the view, which viewWillAppear depends on.
    helpView->setAlpha(0);
    helpView->setFrame(host.bounds());
    viewWillAppear(true);
    host.addSubview(helpView);
    helpView->setLeaving(false);
    helpView->appearFor(kHelpFadeSeconds);
    platform::View::beginAnimations("BarcodeHelp");
    platform::View::setAnimationDuration(kHelpFadeSeconds);
    helpView->setAlpha(1);
    platform::View::commitAnimations();
}

// Fading out, the page still covers the reader until it is taken away.
void BarcodeHelpController::fadeOut(double duration, std::function<void()> faded) {
    viewWillDisappear(true);
    auto helpView = view();
    helpView->setLeaving(true);
    // The fade leaves the view in its host at alpha 0; taking it out is the work of leave. faded
    // may be empty.
    platform::View::animate(
        duration, [helpView] { helpView->setAlpha(0); },
        [faded = std::move(faded)](bool) {
            if (faded) faded();
        });
}

void BarcodeHelpController::leave() {
    view()->removeFromSuperview();
    // With the delegate gone, a later dismiss would fall back to dismissViewController.
    setDelegate(nullptr);
}

}  // namespace pos
