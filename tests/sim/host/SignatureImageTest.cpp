// The signature a trade request carries: a one-bit BMP header and a JBIG image made here with
// JBIG-KIT, as the phone makes it, decoded by the host into the journal and a PNG; and every
// malformed form of it journaled as such while the trade is still answered.
#include <gtest/gtest.h>

// JBIG-KIT's header declares C functions without a C++ guard.
extern "C" {
#include <jbig.h>
}

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Base64.h"
#include "platform/graphics/Image.h"
#include "sim/host/HostCode.h"
#include "sim/host/PaymentHost.h"
#include "sim/host/SignatureImage.h"
#include "support/CardRequests.h"

namespace {

using platform::Bytes;
using platform::Json;
using sim::SignatureImage;
using simtest::CardRequests;
namespace fs = std::filesystem;

// Draws a small signature in memory, packs it as a 62-byte BMP header followed by JBIG data, and
// sends it to an in-process payment host inside a signed sale. The round-trip and privacy tests
// share sendSignedSale, so both look for their picture under trace 61, in a folder emptied
// beforehand. The malformed test damages copies of the same good image, tries them on the decoder
// alone and then posts them as sales. Bit order, row order and colour sense must agree between the
// header and the JBIG plane, or the comparison with the strokes fails.
constexpr int kWidth = 256;
constexpr int kHeight = 80;

// Strokes of a signature, rows top-down, 1 for ink.
std::vector<uint8_t> strokes() {
    std::vector<uint8_t> ink(kWidth * kHeight, 0);
    for (int x = 10; x < 200; ++x) ink[20 * kWidth + x] = 1;
    for (int y = 5; y < 75; ++y) ink[y * kWidth + 128] = 1;
    // The diagonal runs from row 10, column 30 to row 69, column 148, so it stays inside the 256
    // by 80 picture.
    for (int i = 0; i < 60; ++i) ink[(10 + i) * kWidth + 30 + 2 * i] = 1;
    ink[0] = 1;  // the top-left corner tells the row order apart
    return ink;
}

// Writes the low byte first whatever the machine's byte order: 62 becomes 3E 00 00 00. There is no
// bounds check, so at + 4 must not pass the end of the buffer.
void put32(Bytes& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 62 bytes are a 14-byte file header, a 40-byte info header and two 4-byte palette entries.
// BMP rows are padded to four bytes: width 256 gives a stride of 32, so 80 rows make 2560 bytes
// and a stated file size of 2622. Those sizes describe the uncompressed pixels, not the JBIG data
// that follows.
Bytes bmpHeader(int width, int height) {
    Bytes header(62, 0);
    const uint32_t stride = (width + 31) / 32 * 4;
    header[0] = 'B';
    header[1] = 'M';
    put32(header, 2, 62 + stride * height);
    put32(header, 10, 62);
    put32(header, 14, 40);
    put32(header, 18, width);
    put32(header, 22, height);
    header[26] = 1;
    header[28] = 1;
    put32(header, 34, stride * height);
    // Palette entry 1 is white, while entry 0 stays black from the zero fill; this is why jbig()
    // sets a bit for a light pixel.
    put32(header, 58, 0x00FFFFFF);
    return header;
}

// JBIG-KIT hands over its output in pieces, so each one is appended; out is the Bytes given to
// jbg_enc_init.
void collect(unsigned char* start, size_t length, void* out) {
    static_cast<Bytes*>(out)->insert(static_cast<Bytes*>(out)->end(), start, start + length);
}

// The JBIG image of the picture's rows bottom-up, light pixels 1.
Bytes jbig(const std::vector<uint8_t>& ink, int width, int height) {
    // Rows here are padded to whole bytes only, as JBIG-KIT expects, not to four bytes as in the
    // BMP header.
    const size_t stride = (width + 7) / 8;
    std::vector<unsigned char> plane(stride * height, 0);
    // Plane row 0 is taken from ink row 79, and the leftmost pixel is the highest bit: a light
    // pixel at x = 10 sets 0x20 in byte 1 of its row.
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            if (!ink[(height - 1 - row) * width + x]) plane[row * stride + x / 8] |= 0x80 >> (x % 8);
    Bytes out;
    unsigned char* planes[] = {plane.data()};
    jbg_enc_state state;
    jbg_enc_init(&state, width, height, 1, planes, collect, &out);
    // These options are written into the JBIG header, so they must be set after jbg_enc_init and
    // before jbg_enc_out.
    jbg_enc_options(&state, JBG_ILEAVE | JBG_SMID, JBG_TPDON | JBG_TPBON | JBG_DPON, 7, 8, 0);
    jbg_enc_out(&state);
    jbg_enc_free(&state);
    return out;
}

Bytes image(const std::vector<uint8_t>& ink) {
    Bytes bytes = bmpHeader(kWidth, kHeight);
    const Bytes data = jbig(ink, kWidth, kHeight);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Deletes whatever an earlier run left under this name, so tests must not share a name. Without
// the environment variable the folder lies in the system's temporary directory.
fs::path outputFolder(const std::string& name) {
    const char* root = std::getenv("POS_TEST_OUTPUT_DIR");
    fs::path folder = fs::path(root ? root : fs::temp_directory_path().string()) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A stripe sale of the normal card, trace 61, carrying the test strokes as its signature.
void sendSignedSale(sim::PaymentHost& host) {
    CardRequests requests(host);
    const auto& card = sim::TestCards::normal();
    const Bytes signature = image(strokes());
    Json fields = CardRequests::trade(requests.stripe(card, card.pin), 901, 61, 100);
    fields["image"] = platform::Base64::encode(signature);
    // The length counts the image's bytes before Base64, not the characters sent.
    fields["imageLen"] = signature.size();
    // A failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_EQ(requests.send(fields)->value("return_code", ""), sim::HostCode::kApproved);
}

TEST(SignatureImageTest, SignedSaleKeepsItsStrokesInTheJournalAndAsAPng) {
    const fs::path folder = outputFolder("signature-round-trip");
    sim::PaymentHost host((folder / "journal.db").string());
    host.serveMessages();
    ASSERT_TRUE(host.start(0, 0));
    ASSERT_NO_FATAL_FAILURE(sendSignedSale(host));

    const auto kept = host.journal().signature(CardRequests::kSerial, 61);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->state, sim::HostJournal::SignatureState::Kept);
    EXPECT_EQ(kept->width, kWidth);
    EXPECT_EQ(kept->height, kHeight);
    EXPECT_EQ(kept->ink, strokes());

    const fs::path png = folder / "journal-signatures" / "61.png";
    EXPECT_EQ(kept->pngPath, png.string());
    const auto drawn = platform::Image::fromFile(png);
    ASSERT_TRUE(drawn);
    // The loop below compares by flat index, which lines up only if both pictures have the same
    // row length.
    ASSERT_EQ(drawn->pixelWidth(), kWidth);
    const auto gray = drawn->grayPixels();
    const auto ink = strokes();
    for (size_t i = 0; i < ink.size(); ++i) ASSERT_EQ(gray[i] < 128, ink[i] == 1) << "pixel " << i;
}

// Reads the mode of the path itself, not of a link's target, and keeps only the owner, group and
// others bits.
fs::perms modeOf(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; }

// The pictures are cardholders' signatures: their folder is its owner's only, and so is every
// picture in it, also those an earlier run left readable by others.
TEST(SignatureImageTest, SignaturePicturesArePrivate) {
    const fs::path folder = outputFolder("signature-modes");
    const fs::path pictures = folder / "journal-signatures";
    fs::create_directories(pictures);
    // Opened to others on purpose before the host exists, so the owner-only modes checked below
    // must come from the host's construction or start.
    fs::permissions(pictures, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const fs::path earlier = pictures / "7.png";
    { std::ofstream(earlier) << "png"; }
    fs::permissions(earlier, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    sim::PaymentHost host((folder / "journal.db").string());
    host.serveMessages();
    ASSERT_TRUE(host.start(0, 0));
    EXPECT_EQ(modeOf(pictures), fs::perms::owner_all);
    EXPECT_EQ(modeOf(earlier), fs::perms::owner_read | fs::perms::owner_write);
    // With the folder gone, the sale has to create it anew, which checks the modes given at
    // creation rather than those corrected at start.
    fs::remove_all(pictures);

    ASSERT_NO_FATAL_FAILURE(sendSignedSale(host));
    ASSERT_TRUE(fs::exists(pictures / "61.png"));
    EXPECT_EQ(modeOf(pictures), fs::perms::owner_all);
    EXPECT_EQ(modeOf(pictures / "61.png"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(modeOf(folder / "journal.db"), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SignatureImageTest, MalformedImagesAreJournaledAndTheTradeIsStillAnswered) {
    const Bytes good = image(strokes());
    Bytes notBmp = good;
    notBmp[0] = 'X';
    Bytes otherSize = good;
    // Offset 18 is the header's width: it now says 128 while the JBIG data still holds 256
    // columns.
    put32(otherSize, 18, 128);
    const Bytes cut(good.begin(), good.end() - 10);
    // The BMP header keeps the expected size, so only the JBIG header's own claim can give the
    // reason checked below.
    Bytes huge = bmpHeader(kWidth, kHeight);
    const Bytes hugeJbig = jbig(std::vector<uint8_t>(8 * 8, 0), 8, 8);
    huge.insert(huge.end(), hugeJbig.begin(), hugeJbig.end());
    // The JBIG header (big-endian) now claims 2^24 columns: refused before anything is allocated.
    huge[62 + 4] = 0x01;
    huge[62 + 5] = huge[62 + 6] = huge[62 + 7] = 0x00;
    EXPECT_EQ(SignatureImage::decodeBytes(huge).reason, "JBIG image size out of bounds");
    struct Case {
        const char* name;
        std::string base64;
        // The imageLen the request claims. "!!!!" claims 3 because four Base64 characters would
        // stand for three bytes, so the length itself looks plausible.
        int64_t length;
    } cases[] = {
        {"not base64", "!!!!", 3},
        {"length differs", platform::Base64::encode(good), static_cast<int64_t>(good.size()) + 1},
        {"no BMP header", platform::Base64::encode(notBmp), static_cast<int64_t>(notBmp.size())},
        {"header of another size", platform::Base64::encode(otherSize), static_cast<int64_t>(otherSize.size())},
        {"JBIG cut short", platform::Base64::encode(cut), static_cast<int64_t>(cut.size())},
        {"JBIG too large", platform::Base64::encode(huge), static_cast<int64_t>(huge.size())},
        {"header only", platform::Base64::encode(bmpHeader(kWidth, kHeight)), 62},
    };
    for (const Case& c : cases) EXPECT_FALSE(SignatureImage::decode(c.base64, c.length).pixels) << c.name;

    sim::PaymentHost host;
    host.serveMessages();
    ASSERT_TRUE(host.start(0, 0));
    CardRequests requests(host);
    const auto& card = sim::TestCards::normal();
    // Incremented before use, so the seven sales carry traces 71 to 77 and each journal lookup
    // finds its own sale's signature.
    int64_t trace = 70;
    for (const Case& c : cases) {
        Json fields = CardRequests::trade(requests.stripe(card, card.pin), 901, ++trace, 10);
        fields["image"] = c.base64;
        fields["imageLen"] = c.length;
        EXPECT_EQ(requests.send(fields).value_or(Json::object()).value("return_code", ""), sim::HostCode::kApproved) << c.name;
        const auto journaled = host.journal().signature(CardRequests::kSerial, trace);
        ASSERT_TRUE(journaled) << c.name;
        EXPECT_EQ(journaled->state, sim::HostJournal::SignatureState::Malformed) << c.name;
        EXPECT_FALSE(journaled->reason.empty()) << c.name;
    }
    // Seven approved sales of 10 make 70: a bad signature changes nothing about the money moved.
    EXPECT_EQ(host.journal().netDebit(card.pan), 10 * static_cast<int64_t>(std::size(cases)));
}

}  // namespace
