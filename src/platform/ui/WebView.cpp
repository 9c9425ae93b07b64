/*
 * Turns HTML text into coloured, tappable paragraphs and keeps a history of the pages. Loads,
 * reloads, history steps and followed links all meet in navigate(), which asks the delegate,
 * updates the history and posts the real work to the main run loop. There the page is read, show()
 * keeps its HTML, and render() parses it with libxml2 and has a WebPageWalk collect the text,
 * links and title that drawing and touches use later. A generation number, raised by navigate()
 * and stopLoading(), makes outdated posted work give up.
 */
#include "platform/ui/WebView.h"

#include <libxml/HTMLparser.h>

#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/TextLayout.h"

namespace platform {

namespace {

// Collapses each run of whitespace to one space and drops it at both ends. A run is only
// remembered, then written when the next visible character comes, so a trailing run never reaches
// the result: "  a \n b " becomes "a b".
std::string trim(const std::string& s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

bool isBlock(const std::string& name) {
    static const char* blocks[] = {"p", "div", "h1", "h2", "h3", "h4", "li", "tr", "br", "title", "td", "dt", "dd", "pre"};
    for (auto* b : blocks)
        if (name == b) return true;
    return false;
}

std::string webPageAttribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return "";
    std::string text = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return text;
}

// The value of one property of an inline style ("color: #eee; display:none"), spaces and
// case dropped; empty when the style does not set it.
std::string inlineStyleProperty(const std::string& style, const std::string& property) {
    // Only the style is folded to lower case, so callers must pass the property name in lower
    // case. "Color: #EEE; display:none" becomes "color:#eee;display:none"; asking for "display"
    // passes over the first declaration, goes on at index 11 and returns "none".
    std::string compact;
    for (char c : style)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = 0;
    while (at < compact.size()) {
        size_t end = compact.find(';', at);
        if (end == std::string::npos) end = compact.size();
        const std::string declaration = compact.substr(at, end - at);
        if (declaration.rfind(property + ":", 0) == 0) return declaration.substr(property.size() + 1);
        at = end + 1;
    }
    return "";
}

// "#rgb" or "#rrggbb".
std::optional<Color> cssHexColor(const std::string& text) {
    if (text.empty() || text[0] != '#' || (text.size() != 4 && text.size() != 7)) return std::nullopt;
    for (size_t i = 1; i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    const auto channel = [&](int index) {
        // The short form doubles each digit: "#0f8" gives "00", "ff" and "88", that is 0, 255 and
        // 136.
        if (text.size() == 4) return std::stoi(std::string(2, text[1 + index]), nullptr, 16);
        return std::stoi(text.substr(1 + 2 * index, 2), nullptr, 16);
    };
    return Color::rgb255(channel(0), channel(1), channel(2));
}

// The colour a browser gives a link whose page sets none.
const Color& defaultLinkColor() {
    static const Color colour = Color::rgb255(0, 0, 238);
    return colour;
}

// Walks the parsed page: text in block-sized paragraphs, each made of pieces of one colour and
// one link target, the link targets and the title. A text takes the inline colour of the
// nearest element that sets one (a link without its own, the link colour). An element that is
// hidden (its `hidden` attribute or an inline "display:none"), unless its id is shown by the
// page's script since, shows nothing.
struct WebPageWalk {
    const std::map<std::string, bool>& hiddenById;
    // The open paragraph's raw text as a whole; pieces holds the same text cut by colour and link,
    // and endParagraph() empties both.
    std::string current;
    std::vector<WebView::Piece> pieces;
    std::vector<std::string> paragraphs, links;
    std::vector<std::vector<WebView::Piece>> paragraphPieces;
    std::string title;
    Color color = Color::blackColor();
    std::string href;

    bool isHidden(xmlNode* n) const {
        // The script's word wins in both directions: an entry of false shows even an element that
        // has the hidden attribute.
        const auto byScript = hiddenById.find(webPageAttribute(n, "id"));
        if (byScript != hiddenById.end()) return byScript->second;
        return xmlHasProp(n, reinterpret_cast<const xmlChar*>("hidden")) ||
               inlineStyleProperty(webPageAttribute(n, "style"), "display") == "none";
    }

    void readHead(xmlNode* head) {
        for (xmlNode* c = head->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(c->name)) == "title") {
                xmlChar* t = xmlNodeGetContent(c);
                title = trim(reinterpret_cast<const char*>(t));
                xmlFree(t);
            }
    }

    // Text joins the last piece when it has the same colour and link, else starts a piece.
    void addText(const std::string& text) {
        current += text;
        if (!pieces.empty() && pieces.back().color == color && pieces.back().href == href) {
            pieces.back().text += text;
            return;
        }
        pieces.push_back({text, color, href});
    }

    void endParagraph() {
        std::vector<WebView::Piece> shown;
        for (auto& piece : pieces) {
            // Each piece is trimmed alone, but the paragraph as a whole: "See " followed by the
            // link "docs" gives the paragraph "See docs" and the pieces "See" and "docs".
            piece.text = trim(piece.text);
            if (!piece.text.empty()) shown.push_back(std::move(piece));
        }
        // Whitespace alone makes no paragraph. Otherwise both lists grow by one, so the same index
        // means the same paragraph in each.
        if (!trim(current).empty()) {
            paragraphs.push_back(trim(current));
            paragraphPieces.push_back(std::move(shown));
        }
        current.clear();
        pieces.clear();
    }

    void walk(xmlNode* node) {
        for (xmlNode* n = node; n; n = n->next) {
            if (n->type == XML_TEXT_NODE) {
                addText(reinterpret_cast<const char*>(n->content));
                continue;
            }
            if (n->type != XML_ELEMENT_NODE) continue;
            std::string name = reinterpret_cast<const char*>(n->name);
            if (name == "head") readHead(n);
            // The head is left out once its title is taken, and a hidden element is skipped with
            // everything inside it, links included.
            if (name == "script" || name == "style" || name == "head" || isHidden(n)) continue;
            // Colour and link target hold for this element's children only, so both are put back
            // before the next sibling.
            const Color outerColor = color;
            const std::string outerHref = href;
            const auto ownColor = cssHexColor(inlineStyleProperty(webPageAttribute(n, "style"), "color"));
            if (name == "a") {
                const std::string target = webPageAttribute(n, "href");
                if (!target.empty()) {
                    links.push_back(target);
                    href = target;
                    color = defaultLinkColor();
                }
            }
            // Set after the link colour, so a link's own inline colour wins over the default.
            if (ownColor) color = *ownColor;
            bool block = isBlock(name);
            // Closing before and after the children keeps a block's text apart from its
            // surroundings: "a<div>b</div>c" gives three paragraphs.
            if (block) endParagraph();
            walk(n->children);
            if (block) endParagraph();
            color = outerColor;
            href = outerHref;
        }
    }
};

std::optional<std::string> readFileURL(const std::string& url) {
    auto parsed = URL::parse(url);
    if (!parsed || parsed->scheme() != "file") return std::nullopt;
    auto path = URL::percentDecode(parsed->path());
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

WebView::WebView(const Rect& frame) : View(frame) { setBackgroundColor(Color::whiteColor()); }

std::string WebView::currentURL() const { return history_.empty() ? "" : history_[index_].url; }

// The empty html tells the posted work in navigate() to read the page from its url.
void WebView::loadURL(const std::string& url) { navigate({url, ""}, WebViewNavigationType::Other, true); }

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    navigate({baseURL, html}, WebViewNavigationType::Other, true);
}

void WebView::reload() {
    if (!history_.empty()) navigate(history_[index_], WebViewNavigationType::Reload, false);
}

void WebView::stopLoading() {
    // Work already posted carries the older number, so it returns without loading or telling the
    // delegate.
    ++generation_;
    loading_ = false;
}

void WebView::goBack() {
    if (!canGoBack()) return;
    --index_;
    navigate(history_[index_], WebViewNavigationType::BackForward, false);
}

void WebView::goForward() {
    if (!canGoForward()) return;
    ++index_;
    navigate(history_[index_], WebViewNavigationType::BackForward, false);
}

bool WebView::followLink(const std::string& href) {
    std::string target = href;
    if (auto base = URL::parse(currentURL())) {
        if (auto resolved = base->resolve(href)) target = resolved->string();
    }
    navigate({target, ""}, WebViewNavigationType::LinkClicked, true);
    return true;
}

void WebView::navigate(Page page, WebViewNavigationType type, bool pushHistory) {
    if (delegate && !delegate->shouldStartLoad(*this, page.url, type)) return;
    if (pushHistory) {
        // A new page drops the entries ahead of the current one: with A, B, C and the index at A,
        // loading D leaves A, D and the index at 1.
        if (!history_.empty()) history_.resize(index_ + 1);
        history_.push_back(page);
        index_ = history_.size() - 1;
    }
    unsigned long long generation = ++generation_;
    loading_ = true;
    std::weak_ptr<View> weak = shared();
    RunLoop::main()->post([weak, page, generation] {
        auto self = std::static_pointer_cast<WebView>(weak.lock());
        // Gives up when the view is gone, or when a later navigation or a stop has raised the
        // number since.
        if (!self || self->generation_ != generation) return;
        if (self->delegate) self->delegate->didStartLoad(*self);
        std::optional<std::string> html = page.html.empty() ? readFileURL(page.url) : std::optional<std::string>(page.html);
        self->loading_ = false;
        // On failure the text of the page shown before stays, although the history already holds
        // the new entry.
        if (!html) {
            if (self->delegate) self->delegate->didFailLoad(*self, Error{"WebView", -1100, "cannot load " + page.url, {}});
            return;
        }
        self->show(*html);
        if (self->delegate) self->delegate->didFinishLoad(*self);
    });
}

void WebView::show(const std::string& html) {
    shownHTML_ = html;
    // These ids belong to the previous page, so they must go before render() applies them to the
    // new one.
    hiddenById_.clear();
    render();
}

void WebView::setElementHidden(const std::string& id, bool hidden) {
    // Hidden text is not kept in the paragraph lists, so showing an element again means parsing
    // the whole page anew from shownHTML_.
    hiddenById_[id] = hidden;
    render();
}

void WebView::render() {
    WebPageWalk page{hiddenById_, {}, {}, {}, {}, {}, {}, Color::blackColor(), {}};
    htmlDocPtr doc = htmlReadMemory(shownHTML_.data(), static_cast<int>(shownHTML_.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (doc) {
        page.walk(xmlDocGetRootElement(doc));
        // Closes the text that follows the last block. The walk has copied all it needs, so the
        // document can be freed next.
        page.endParagraph();
        xmlFreeDoc(doc);
    }
    paragraphs_ = std::move(page.paragraphs);
    pieces_ = std::move(page.paragraphPieces);
    links_ = std::move(page.links);
    title_ = std::move(page.title);
    setNeedsDisplay();
}

std::string WebView::evaluateScript(const std::string& script) {
    scripts_.push_back(script);
    return scriptHandler ? scriptHandler(script) : "";
}

TextAttributes WebView::pieceAttributes(const Piece& piece) {
    TextAttributes a;
    a.font = Font::systemFont(15);
    a.color = piece.color;
    a.numberOfLines = 0;
    return a;
}

// Paragraphs stand 8 points apart and from the edges; a piece of another colour or link starts
// a line of its own. Only what fits the view's height is laid out.
std::vector<WebView::PlacedPiece> WebView::layoutPieces() const {
    // The entries point into pieces_, so they hold only until the next render() replaces it.
    std::vector<PlacedPiece> placed;
    double y = 8;
    const double width = bounds().width() - 16;
    for (const auto& paragraph : pieces_) {
        for (const auto& piece : paragraph) {
            const Size s = TextLayout::boundingSize(piece.text, pieceAttributes(piece), {width, 0});
            placed.push_back({&piece, Rect(8, y, width, s.height), Rect(8, y, s.width, s.height)});
            y += s.height;
        }
        y += 8;
        // Tested after a whole paragraph, so one that crosses the bottom edge keeps all its
        // pieces. With one-piece paragraphs 18 points high, the tops are at 8, 34 and 60.
        if (y > bounds().height()) break;
    }
    return placed;
}

void WebView::drawRect(GraphicsContext& context, const Rect&) {
    for (const auto& at : layoutPieces()) TextLayout::draw(context, at.piece->text, at.frame, pieceAttributes(*at.piece));
}

// The link under the point: the text of a link piece, with a little room around it for a finger.
std::optional<std::string> WebView::linkAt(Point point) const {
    constexpr double kFingerRoom = 4;
    for (const auto& at : layoutPieces())
        if (!at.piece->href.empty() && at.textFrame.insetBy(-kFingerRoom, -kFingerRoom).contains(point))
            return at.piece->href;
    return std::nullopt;
}

void WebView::touchesBegan(const TouchSet& touches, const Event&) {
    pressedLink_ = touches.empty() ? std::nullopt : linkAt(touches.front()->locationInView(this));
}

void WebView::touchesMoved(const TouchSet&, const Event&) {}

// A tap follows a link when the finger is lifted on the link it came down on.
void WebView::touchesEnded(const TouchSet& touches, const Event&) {
    const auto pressed = std::move(pressedLink_);
    // Moving from an optional leaves it holding a value, so the reset is what forgets the press.
    pressedLink_.reset();
    if (!pressed || touches.empty()) return;
    if (linkAt(touches.front()->locationInView(this)) == pressed) followLink(*pressed);
}

// Window sends this when a winning recognizer takes over the touch, so the gesture no longer
// follows the link it began on.
void WebView::touchesCancelled(const TouchSet&, const Event&) { pressedLink_.reset(); }

}  // namespace platform
