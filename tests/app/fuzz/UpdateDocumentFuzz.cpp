// Reads arbitrary bytes as the update document: a document that parses offers an app release
// or reader firmware only with an https link and a version higher than the running one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/UpdateDocument.h"

using pos::UpdateDocument;

namespace {

void checkOffer(bool offered, const UpdateDocument::Release& release, const std::string& running) {
    if (!offered) return;
    if (!UpdateDocument::httpsLink(release.url) || !UpdateDocument::isHigherVersion(release.version, running))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto document = UpdateDocument::parse(platform::Bytes(data, data + size));
    if (!document) return 0;
    const std::string appVersion = "vIM01.0001.10", reader = "R8", firmware = "V01.02.1023";
    for (const auto& release : document->apps())
        checkOffer(UpdateDocument::offersApp(release, appVersion), release, UpdateDocument::appVersionSuffix(appVersion));
    for (const auto& devices : document->vendors())
        for (const auto& device : devices)
            checkOffer(UpdateDocument::offersFirmware(device, reader, firmware), device,
                       firmware);
    return 0;
}
