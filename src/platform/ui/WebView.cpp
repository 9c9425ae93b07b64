#include "platform/ui/WebView.h"

#include <libxml/HTMLparser.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/TextLayout.h"

namespace platform {

namespace {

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

// Walks the parsed page: text in block-sized paragraphs, link targets, the title.
void walk(xmlNode* node, std::string& current, std::vector<std::string>& paragraphs, std::vector<std::string>& links,
          std::string& title) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_TEXT_NODE) {
            current += reinterpret_cast<const char*>(n->content);
            continue;
        }
        if (n->type != XML_ELEMENT_NODE) continue;
        std::string name = reinterpret_cast<const char*>(n->name);
        if (name == "script" || name == "style" || name == "head") {
            if (name == "head") {
                for (xmlNode* c = n->children; c; c = c->next)
                    if (c->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(c->name)) == "title") {
                        xmlChar* t = xmlNodeGetContent(c);
                        title = trim(reinterpret_cast<const char*>(t));
                        xmlFree(t);
                    }
            }
            continue;
        }
        if (name == "a") {
            if (xmlChar* href = xmlGetProp(n, reinterpret_cast<const xmlChar*>("href"))) {
                links.push_back(reinterpret_cast<const char*>(href));
                xmlFree(href);
            }
        }
        bool block = isBlock(name);
        if (block && !trim(current).empty()) paragraphs.push_back(trim(current)), current.clear();
        walk(n->children, current, paragraphs, links, title);
        if (block && !trim(current).empty()) paragraphs.push_back(trim(current)), current.clear();
    }
}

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

void WebView::loadURL(const std::string& url) { navigate({url, ""}, WebViewNavigationType::Other, true); }

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    navigate({baseURL, html}, WebViewNavigationType::Other, true);
}

void WebView::reload() {
    if (!history_.empty()) navigate(history_[index_], WebViewNavigationType::Reload, false);
}

void WebView::stopLoading() {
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
        if (!history_.empty()) history_.resize(index_ + 1);
        history_.push_back(page);
        index_ = history_.size() - 1;
    }
    unsigned long long generation = ++generation_;
    loading_ = true;
    std::weak_ptr<View> weak = shared();
    RunLoop::main()->post([weak, page, generation] {
        auto self = std::static_pointer_cast<WebView>(weak.lock());
        if (!self || self->generation_ != generation) return;
        if (self->delegate) self->delegate->didStartLoad(*self);
        std::optional<std::string> html = page.html.empty() ? readFileURL(page.url) : std::optional<std::string>(page.html);
        self->loading_ = false;
        if (!html) {
            if (self->delegate) self->delegate->didFailLoad(*self, Error{"WebView", -1100, "cannot load " + page.url, {}});
            return;
        }
        self->show(*html);
        if (self->delegate) self->delegate->didFinishLoad(*self);
    });
}

void WebView::show(const std::string& html) {
    paragraphs_.clear();
    links_.clear();
    title_.clear();
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (doc) {
        std::string current;
        walk(xmlDocGetRootElement(doc), current, paragraphs_, links_, title_);
        if (!trim(current).empty()) paragraphs_.push_back(trim(current));
        xmlFreeDoc(doc);
    }
    setNeedsDisplay();
}

std::string WebView::evaluateScript(const std::string& script) {
    scripts_.push_back(script);
    return scriptHandler ? scriptHandler(script) : "";
}

void WebView::drawRect(GraphicsContext& context, const Rect&) {
    TextAttributes a;
    a.font = Font::systemFont(15);
    a.numberOfLines = 0;
    double y = 8, width = bounds().width() - 16;
    for (auto& p : paragraphs_) {
        Size s = TextLayout::boundingSize(p, a, {width, 0});
        TextLayout::draw(context, p, Rect(8, y, width, s.height), a);
        y += s.height + 8;
        if (y > bounds().height()) break;
    }
}

}  // namespace platform
