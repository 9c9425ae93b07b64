/*
 * Builds error values, links them into chains and searches or prints those chains. Finished errors
 * are handed out as shared pointers to const, so linking never alters an error that someone else
 * may hold.
 */
#include "net/http/HXError.h"

#include "platform/network/URLConnection.h"

namespace pos {

HXErrorPtr HXError::make(std::string domain, long code, std::string description) {
    auto error = std::make_shared<HXError>();
    error->domain = std::move(domain);
    error->code = code;
    error->localizedDescription = std::move(description);
    return error;
}

HXErrorPtr HXError::fromPlatform(const platform::Error& source) {
    auto error = std::make_shared<HXError>();
    error->domain = source.domain;
    error->code = source.code;
    error->localizedDescription = source.description;
    auto url = source.userInfo.find(platform::URLErrorFailingURLKey);
    // The field stays empty when the platform error names no URL, and description() then omits it.
    if (url != source.userInfo.end()) error->failingURL = url->second;
    return error;
}

std::string HXError::description() const {
    std::string text = "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription + "\"";
    if (!failureReason.empty()) text += " (" + failureReason + ")";
    if (!failingURL.empty()) text += " URL=" + failingURL;
    // Recurses, so the text covers the whole chain, outermost error first.
    if (underlying) text += " Underlying=" + underlying->description();
    return text;
}

HXErrorPtr HXChainUnderlyingError(const HXErrorPtr& error, const HXErrorPtr& underlying) {
    if (!error) return underlying;
    // An error that already has one beneath it is returned unchanged, and the new underlying error
    // is dropped.
    if (!underlying || error->underlying) return error;
    // The copy carries the link because the original is const and may be shared.
    auto chained = std::make_shared<HXError>(*error);
    chained->underlying = underlying;
    return chained;
}

bool HXErrorChainContainsCode(const HXErrorPtr& error) {
    // The caller's pointer keeps the whole chain alive, so raw pointers suffice here. A null error
    // skips the loop and gives false.
    for (const HXError* current = error.get(); current; current = current->underlying.get()) {
        if (current->code == HXErrorCannotDecodeContentData) return true;
    }
    return false;
}

}  // namespace pos
