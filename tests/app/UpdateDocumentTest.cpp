// The update document's reading and the rules of what is offered: numeric version order (no
// downgrade), https links only, the app's mark, the reader's model, "Zelqa" vendors only.
#include <gtest/gtest.h>

#include "app/UpdateDocument.h"

using pos::UpdateDocument;

namespace {

// Hands literal version strings, releases and XML text to UpdateDocument and checks what it
// answers, with no server or window involved. The rule tests call its static functions on Release
// values filled in by hand, while the parsing tests and the entry limit go through parse. The
// result of parse is tested as a boolean before its apps or vendors are read, since refused input
// yields no document. The helper here copies text into the byte container that parse takes.
platform::Bytes bytesOf(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

}  // namespace

TEST(UpdateDocumentRules, VersionsCompareByTheirNumbers) {
    struct Row {
        const char* candidate;
        const char* running;
        bool higher;
    };
    // Parts compare as numbers, not text: "1.0.10" beats "1.0.9" because 10 > 9, and "010" equals
    // "10". A missing part counts as zero, so "1.0" is not below "1.0.0". A candidate without
    // digits is not higher than "10", while an empty running version is beaten by "12".
    const Row rows[] = {
        {"11", "10", true},         {"10", "10", false},          {"9", "10", false},
        {"1.0.10", "1.0.9", true},  {"1.0.9", "1.0.10", false},   {"1.0.1", "1.0", true},
        {"1.0", "1.0.0", false},    {"010", "10", false},         {"V01.02.1124", "V01.02.1023", true},
        {"R8-1.0.1", "1.0.0", true}, {"V01.02.1023", "V01.02.1023", false}, {"beta", "10", false},
        {"", "10", false},           {"12", "", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(UpdateDocument::isHigherVersion(row.candidate, row.running), row.higher)
            << row.candidate << " vs " << row.running;
    }
}

TEST(UpdateDocumentRules, OnlyAHigherAppWithTheMarkAndAnHttpsLinkIsOffered) {
    const std::string running = "vIM01.0001.10";
    EXPECT_EQ(UpdateDocument::appVersionSuffix(running), "10");
    // The line feed and the space around the link are deliberate: httpsLink trims them, so the
    // release is still offered.
    UpdateDocument::Release release{"vIM01.0001.11", "\nhttps://h/m.plist ", "x", "11"};
    EXPECT_TRUE(UpdateDocument::offersApp(release, running));
    EXPECT_EQ(UpdateDocument::httpsLink(release.url), "https://h/m.plist");
    // Each copy below changes one field of the accepted release, so a refusal can only come from
    // that field.
    auto plain = release;
    plain.url = "http://h/m.plist";
    EXPECT_FALSE(UpdateDocument::offersApp(plain, running));
    auto other = release;
    other.name = "other01.0001.11";
    EXPECT_FALSE(UpdateDocument::offersApp(other, running));
    // The name still ends in 11, so the version field decides here, compared with the running
    // suffix 10. As text "9" would sort above "10"; as a number it is lower.
    auto older = release;
    older.version = "9";
    EXPECT_FALSE(UpdateDocument::offersApp(older, running));
}

TEST(UpdateDocumentRules, FirmwareMatchesTheReaderModel) {
    // The model is the part before the dash, or the whole name when there is no dash.
    EXPECT_EQ(UpdateDocument::readerModel("R8-0042"), "R8");
    EXPECT_EQ(UpdateDocument::readerModel("R8"), "R8");
    const UpdateDocument::Release device{"R8", "https://h/f.bin", "d", "V01.02.1124"};
    EXPECT_TRUE(UpdateDocument::offersFirmware(device, "R8", "V01.02.1023"));
    EXPECT_FALSE(UpdateDocument::offersFirmware(device, "R9", "V01.02.1023"));
    // An unknown reader model, passed as an empty string, matches no device.
    EXPECT_FALSE(UpdateDocument::offersFirmware(device, "", "V01.02.1023"));
    EXPECT_FALSE(UpdateDocument::offersFirmware(device, "R8", "V01.02.1124"));
    EXPECT_FALSE(UpdateDocument::offersFirmware(device, "R8", "V01.02.2000"));
}

TEST(UpdateDocumentParse, ReadsBothSectionsLastChildWinsOtherVendorsSkipped) {
    const auto document = UpdateDocument::parse(bytesOf(R"(<?xml version="1.0"?>
<UPDATE>
  <App>
    <groupid name="vIM01.0001.10"><url>https://a/1</url><version>9</version><version>10</version></groupid>
    <groupid name="vIM01.0001.11"><url>https://a/2</url><scription>新版</scription><version>11</version></groupid>
  </App>
  <Hardware>
    <vendor name="Other"><device name="R8"><version>9</version></device></vendor>
    <vendor name="Zelqa"><device name="R8"><version>1.0.1</version><url>https://f/1</url></device><device name="R9"/></vendor>
  </Hardware>
</UPDATE>)"));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->apps().size(), 2u);
    // The first groupid has two version children, 9 and then 10; the later one replaces the
    // earlier.
    EXPECT_EQ(document->apps()[0].version, "10");
    EXPECT_EQ(document->apps()[0].scription, "");
    EXPECT_EQ(document->apps()[1].name, "vIM01.0001.11");
    EXPECT_EQ(document->apps()[1].scription, "新版");
    // The "Other" vendor leaves no empty slot, so index 0 is the "Zelqa" one.
    ASSERT_EQ(document->vendors().size(), 1u);
    ASSERT_EQ(document->vendors()[0].size(), 2u);
    EXPECT_EQ(document->vendors()[0][0].url, "https://f/1");
    EXPECT_EQ(document->vendors()[0][1].name, "R9");
    // A device without children is still listed, with its absent fields empty.
    EXPECT_EQ(document->vendors()[0][1].version, "");
}

TEST(UpdateDocumentParse, NotXmlAndEmptyGiveNothing) {
    EXPECT_FALSE(UpdateDocument::parse(bytesOf("this is not an XML document")));
    EXPECT_FALSE(UpdateDocument::parse({}));
    // A well-formed root without sections is a valid document with empty lists, unlike the two
    // refusals above.
    const auto empty = UpdateDocument::parse(bytesOf("<UPDATE/>"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->apps().empty());
    EXPECT_TRUE(empty->vendors().empty());
}

// A document listing more releases than any real one is refused whole, in either section.
TEST(UpdateDocumentRules, ADocumentListingTooManyEntriesIsRefused) {
    auto documentWith = [](size_t apps, size_t devices) {
        std::string xml = "<UPDATE><App>";
        for (size_t i = 0; i < apps; ++i) xml += "<groupid name=\"vIM\"><version>1</version></groupid>";
        xml += "</App><Hardware><vendor name=\"Zelqa\">";
        for (size_t i = 0; i < devices; ++i) xml += "<device name=\"R8\"><version>1</version></device>";
        return UpdateDocument::parse(bytesOf(xml + "</vendor></Hardware></UPDATE>"));
    };
    const size_t most = UpdateDocument::kMaxEntries;
    EXPECT_TRUE(documentWith(most - 1, 0));  // the vendor counts as an entry
    EXPECT_FALSE(documentWith(most + 1, 0));
    EXPECT_TRUE(documentWith(0, most - 1));
    EXPECT_FALSE(documentWith(0, most));
    // With an even limit the two halves add up to it and the vendor makes one more, so both
    // sections share one count.
    EXPECT_FALSE(documentWith(most / 2, most / 2));
}
