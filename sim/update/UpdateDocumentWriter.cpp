/*
 * Produces an XML document listing app releases and firmware as a row of numbered parts. A single
 * counter remembers the next part, so writing in pieces and writing the rest can be mixed without
 * repeating or losing anything. The writer holds its own copies of both lists, which fixes the
 * part numbers for its lifetime.
 */
#include "sim/update/UpdateDocumentWriter.h"

#include <initializer_list>
#include <string_view>

namespace sim {

namespace {

void appendEscaped(std::string& out, std::string_view text) {
    // Each input character is looked at once, so the ampersands added by a replacement are not
    // escaped again. Bytes of multi-byte UTF-8 characters match no case and pass unchanged.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
}

// Appends the pieces in turn, those at odd places escaped (the values between the markup).
void appendMarkedUp(std::string& out, std::initializer_list<std::string_view> pieces) {
    // The first piece is markup, and the two kinds must alternate strictly from there. An empty
    // value still has to keep its place, or markup would be escaped and values would not.
    bool value = false;
    for (const auto& piece : pieces) {
        if (value) appendEscaped(out, piece);
        else out += piece;
        value = !value;
    }
}

}  // namespace

UpdateDocumentWriter::UpdateDocumentWriter(std::string linkBase, std::vector<UpdateServer::AppRelease> releases,
                                           std::vector<UpdateServer::Firmware> firmware)
    : linkBase_(std::move(linkBase)), releases_(std::move(releases)), firmware_(std::move(firmware)) {}

std::string UpdateDocumentWriter::appPath(const UpdateServer::AppRelease& release) {
    return "/apps/" + release.name + "/manifest.plist";
}

// The server compares request paths with this same text, so links and routes stay in step.
std::string UpdateDocumentWriter::firmwarePath(const UpdateServer::Firmware& firmware) {
    return "/firmware/" + firmware.model + "-" + firmware.version + ".bin";
}

// The length counts what the buffer already holds. Parts are not split, so the result may run past
// it by up to one part.
void UpdateDocumentWriter::writeSome(std::string& out, size_t length) {
    while (!finished() && out.size() < length) writePart(next_++, out);
}

// Starts at the next unwritten part, so after some pieces it gives only the remainder, and an
// empty string once the document is finished.
std::string UpdateDocumentWriter::writeAll() {
    std::string out;
    while (!finished()) writePart(next_++, out);
    return out;
}

// The number is reduced section by section until it indexes a list. With two releases and one
// firmware the parts are 0 to 5: part 4 becomes 3 after the head, 1 after the releases and 0 after
// the middle, which is the first firmware.
void UpdateDocumentWriter::writePart(size_t part, std::string& out) const {
    if (part == 0) {
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UPDATE>\n  <App>\n";
        return;
    }
    part -= 1;
    if (part < releases_.size()) return writeRelease(releases_[part], out);
    part -= releases_.size();
    if (part == 0) {
        out += "  </App>\n  <Hardware>\n";
        return;
    }
    part -= 1;
    if (part < firmware_.size()) return writeFirmware(firmware_[part], out);
    out += "  </Hardware>\n</UPDATE>\n";
}

void UpdateDocumentWriter::writeRelease(const UpdateServer::AppRelease& release, std::string& out) const {
    // The joined link is a temporary, and the view of it stays valid because the temporary lives
    // until this whole call has ended.
    appendMarkedUp(out, {"    <groupid name=\"", release.name, "\">\n      <url>", linkBase_ + appPath(release),
                         "</url>\n      <scription>", release.description, "</scription>\n      <version>",
                         release.version, "</version>\n    </groupid>\n"});
}

void UpdateDocumentWriter::writeFirmware(const UpdateServer::Firmware& firmware, std::string& out) const {
    appendMarkedUp(out, {"    <vendor name=\"", firmware.vendor, "\">\n      <device name=\"", firmware.model,
                         "\">\n        <version>", firmware.version, "</version>\n        <url>",
                         linkBase_ + firmwarePath(firmware), "</url>\n        <scription>", firmware.description,
                         "</scription>\n      </device>\n    </vendor>\n"});
}

}  // namespace sim
