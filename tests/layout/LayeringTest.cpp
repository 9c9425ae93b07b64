/*
 * Holds the project's include rules as one table and tests them from three sides. The table says
 * which library each source folder belongs to, what each library links, who may include which
 * vendor headers, and which single includes are excused. One test runs the checker with this table
 * over the real source tree, and one compares the table's links with those CMake wrote out. The
 * last writes a small tree with known breaches and expects the checker to report exactly those.
 * Since the table is built afresh by one function for each test, a change to it can alter the
 * outcome of all three.
 */
#include "support/LayeringChecker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

using layout::Layering;
using layout::LayeringChecker;
using layout::LayeringRule;

namespace {

// The dependency line of the architecture, one library per source folder:
//   platform <- core <- {reader, net, signature codec, barcode, widgets} <- trade <- services
//            <- {signature_screen, ui/trade} <- app <- apps/pos
// Each library may include itself and whatever it links, directly or through others.
Layering projectLayering() {
    Layering layering;
    // Maps a path prefix to its library; several folders may share one library, as the two reader
    // folders do. Some prefixes lie inside others, and the longer one has to win whatever the
    // order of the rows: the planted tree expects src/signature/JBIG/Codec.cpp to be held to
    // signature but src/signature/Screen.cpp to signature_screen, and apps/pos/main.cpp to pos
    // although the apps/ row stands before it.
    layering.folders = {
        {"src/platform/foundation/", "platform_foundation"},
        {"src/platform/security/", "platform_security"},
        {"src/platform/network/", "platform_network"},
        {"src/platform/ble/", "platform_ble"},
        {"src/platform/audio/", "platform_audio"},
        {"src/platform/location/", "platform_location"},
        {"src/platform/graphics/", "platform_graphics"},
        {"src/platform/camera/", "platform_camera"},
        {"src/platform/ui/", "platform_ui"},
        {"src/platform/app/", "platform_app"},
        {"src/core/", "core"},
        {"src/reader/bluetooth/", "reader"},
        {"src/reader/download/", "reader"},
        {"src/reader/audiojack/", "audiojack"},
        {"src/reader/command/", "command"},
        {"src/net/socket/", "socket"},
        {"src/net/http/", "http"},
        {"src/signature/JBIG/", "signature"},
        {"src/signature/", "signature_screen"},
        {"src/trade/engine/", "trade"},
        {"src/trade/services/", "services"},
        {"src/ui/widgets/", "widgets"},
        {"src/ui/trade/", "screens"},
        {"src/app/", "app"},
        {"src/barcode/", "barcode"},
        // The test peers, their own programs and their tests follow the peers' rule.
        {"sim/", "sim"},
        {"tests/sim/", "sim"},
        {"apps/", "sim"},
        {"apps/pos/", "pos"},
    };
    // Only direct links are listed; the rest is reached by following them, as trade reaches core
    // through command and reader. Each row except pos must equal CMake's own link line, so a
    // library that is already reachable is still written here when CMake names it, like
    // platform_ui beside widgets. The peers' library sim has no row, because a rule of its own
    // covers it.
    layering.links = {
        {"platform_foundation", {}},
        {"platform_security", {"platform_foundation"}},
        {"platform_network", {"platform_security"}},
        {"platform_ble", {"platform_foundation"}},
        {"platform_audio", {"platform_foundation"}},
        {"platform_location", {"platform_foundation"}},
        {"platform_graphics", {"platform_foundation"}},
        {"platform_camera", {"platform_ui"}},
        {"platform_ui", {"platform_graphics"}},
        {"platform_app", {"platform_ui"}},
        {"core", {"platform_foundation", "platform_network", "platform_graphics"}},
        {"reader", {"core", "platform_ble"}},
        {"audiojack", {"reader", "platform_audio"}},
        {"command", {"reader", "audiojack", "platform_network"}},
        {"socket", {"core", "platform_network"}},
        {"http", {"core", "platform_network", "platform_ui"}},
        {"signature", {"core", "platform_graphics"}},
        {"barcode", {"core", "platform_camera"}},
        {"widgets", {"core", "platform_ui"}},
        {"trade", {"command", "socket", "http", "signature", "platform_location"}},
        {"services", {"trade", "platform_app"}},
        {"signature_screen", {"trade", "widgets", "platform_ui"}},
        // The trade screens present the signature screen when the reader cannot take one, and
        // the laboratory bill form the scan screen.
        {"screens", {"widgets", "services", "signature_screen", "barcode"}},
        {"app", {"screens", "barcode", "platform_app"}},
        {"pos", {"app"}},
    };
    // Maps the start of a vendor header's path to the libraries that may include it. Ownership
    // does not travel along links: widgets links platform_ui, which owns cairo, yet the planted
    // Draw.cpp in widgets is expected to be a breach for including cairo.h.
    layering.vendorOwners = {
        {"openssl/", {"platform_security", "platform_network", "platform_app", "core", "sim"}},
        {"curl/", {"platform_network"}},
        {"sqlite3.h", {"core", "platform_app", "sim"}},
        {"libxml/", {"platform_foundation", "platform_ui", "core"}},
        {"plist/", {"platform_foundation"}},
        {"unicode/", {"platform_foundation", "core"}},
        {"cairo", {"platform_graphics", "platform_ui"}},
        {"pango/", {"platform_graphics", "platform_ui"}},
        {"png.h", {"platform_graphics"}},
        {"jpeglib.h", {"platform_graphics"}},
        {"gif_lib.h", {"platform_graphics"}},
        {"tiffio.h", {"platform_graphics"}},
        {"gdk-pixbuf/", {"platform_graphics"}},
        {"SDL", {"platform_ui"}},
        {"jbig", {"signature", "sim"}},
        {"zbar", {"barcode"}},
        {"libsecret/", {"platform_app"}},
        {"httplib.h", {"sim"}},
        {"nlohmann/", {"platform_foundation", "sim"}},
    };
    // Each entry excuses one header in one file, so another file of the same library gets no leave
    // from it. Without these entries the core header would reach platform_ui, which core does not
    // link even indirectly, and the serializer would use unicode/ headers that http does not own.
    layering.exceptions = {
        // A view over the image cache, kept in core as a header so that core links no view layer.
        {"src/core/WebImageView.h", "platform/ui/ActivityIndicatorView.h"},
        {"src/core/WebImageView.h", "platform/ui/ImageView.h"},
        {"src/core/WebImageView.h", "platform/ui/Layer.h"},
        // The form body's ASCII transliteration has no foundation helper yet.
        {"src/net/http/HXHTTPRequestSerializer.cpp", "unicode/translit.h"},
        {"src/net/http/HXHTTPRequestSerializer.cpp", "unicode/unistr.h"},
    };
    return layering;
}

// Gives one line per violation, starting with file and line number, and an empty string for an
// empty list. The text serves only as the message of a failed expectation.
std::string describe(const std::vector<layout::LayeringViolation>& violations) {
    std::ostringstream out;
    for (const auto& v : violations)
        out << v.file << ":" << v.line << ": #include " << v.header << ": " << v.why << " [" << layout::ruleName(v.rule)
            << "]\n";
    return out.str();
}

TEST(LayeringTest, EveryIncludeOfTheTreeFollowsTheDependencyLine) {
    LayeringChecker checker(POS_SOURCE_ROOT, projectLayering());
    auto violations = checker.check();
    EXPECT_TRUE(violations.empty()) << describe(violations);
}

// CMake's own link lines, written at configure time, must name exactly the libraries of the
// table, so that neither can move without the other.
TEST(LayeringTest, CMakeLinksWhatTheTableSays) {
    const Layering layering = projectLayering();
    std::ifstream in(POS_LIBRARY_LINKS);
    // Stops here when the link file cannot be opened; otherwise the loop would read nothing and
    // every library of the table would be reported as not built.
    ASSERT_TRUE(in) << POS_LIBRARY_LINKS;
    std::set<std::string> built;
    std::string line;
    while (std::getline(in, line)) {
        // A line reads as a name, a colon and items parted by semicolons, and only the first colon
        // splits it. For example, "reader: core; platform_ble; m" gives the name reader and the
        // linked set core and platform_ble, since m is no row of the table.
        const std::string name = line.substr(0, line.find(':'));
        std::istringstream items(line.substr(line.find(':') + 1));
        std::set<std::string> linked;
        for (std::string item; std::getline(items, item, ';');) {
            // Strips leading spaces, which would keep the item from matching a table key. For an
            // empty or all-blank item the search returns npos, so the whole item is erased and
            // then dropped by the lookup.
            item.erase(0, item.find_first_not_of(' '));
            // Keeps only names that have a row in the table, so system and vendor libraries on the
            // link line do not disturb the comparison.
            if (layering.links.count(item)) linked.insert(item);
        }
        built.insert(name);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Peers have no row to compare with; of the table's libraries they may link only the
        // platform ones.
        if (name.rfind("sim_", 0) == 0) {
            for (const auto& item : linked)
                EXPECT_TRUE(item.rfind("platform_", 0) == 0) << name << " (a test peer) links " << item;
            continue;
        }
        auto expected = layering.links.find(name);
        // Must end the test rather than just record a failure, because the next line dereferences
        // the iterator.
        ASSERT_NE(expected, layering.links.end()) << name << " is built but missing from the table";
        // Comparing as sets ignores order and repeats, while a missing link and an extra one both
        // fail.
        EXPECT_EQ(linked, std::set<std::string>(expected->second.begin(), expected->second.end())) << name;
    }
    // The loop above finds libraries that are built but not in the table; this one finds rows
    // whose library has no line in the link file.
    for (const auto& [library, links] : layering.links) {
        if (library == "pos") continue;  // the application program, not a library
        EXPECT_TRUE(built.count(library)) << library << " is in the table but not built";
    }
}

// A small tree with one include per rule, next to includes that are fine: each planted breach is
// reported once with its rule, and nothing else is.
TEST(LayeringTest, PlantedBreachesAreReportedWithTheirRule) {
    // One file to write, with its path relative to the fixture root, its whole text and the single
    // breach expected of it; nullopt means that none may be reported.
    struct Planted {
        const char* file;
        const char* text;
        std::optional<LayeringRule> rule;
    };
    // Headers such as reader/bluetooth/Link.h are not planted, so their breach has to be
    // recognised from the written path alone. Relative.cpp needs its path resolved against its own
    // folder first: src/core/../reader/command/ becomes src/reader/command/. Stray.cpp includes
    // nothing, as being in a src/ folder without a row is the breach itself, whereas
    // tests/core/CoreTest.cpp has no row either and is fine.
    const Planted planted[] = {
        {"src/core/Up.cpp", "#include \"reader/bluetooth/Link.h\"\n", LayeringRule::UpwardInclude},
        {"src/core/Relative.cpp", "#include \"../reader/command/Command.h\"\n", LayeringRule::UpwardInclude},
        {"src/signature/JBIG/Codec.cpp", "#include \"trade/engine/Trade.h\"\n", LayeringRule::UpwardInclude},
        {"src/ui/widgets/Window.cpp", "#include \"app/AppDelegate.h\"\n", LayeringRule::UpwardInclude},
        {"src/net/socket/Sideways.cpp", "#include \"net/http/Http.h\"\n", LayeringRule::UpwardInclude},
        {"src/platform/ble/Radio.cpp", "#include \"platform/ui/View.h\"\n", LayeringRule::UpwardInclude},
        {"src/platform/foundation/Down.cpp", "#include \"core/GlobleData.h\"\n", LayeringRule::PlatformIncludesSystem},
        {"src/core/Peer.cpp", "#include \"sim/host/PaymentHost.h\"\n", LayeringRule::IncludesPeer},
        {"sim/reader/Card.cpp", "#include \"reader/command/Tlv.h\"\n", LayeringRule::PeerIncludesSystem},
        {"tests/sim/reader/CardTest.cpp", "#include \"trade/engine/Trade.h\"\n", LayeringRule::PeerIncludesSystem},
        {"apps/host/main.cpp", "#include \"core/GlobleData.h\"\n", LayeringRule::PeerIncludesSystem},
        {"src/ui/widgets/Draw.cpp", "#include <cairo.h>\n", LayeringRule::VendorOutsideOwner},
        {"src/trade/engine/Md5.cpp", "#include <openssl/md5.h>\n", LayeringRule::VendorOutsideOwner},
        {"src/misc/Stray.cpp", "int stray;\n", LayeringRule::UnknownFolder},
        // Fine: downward and sideways-within-the-link includes, the peers' own code, comments.
        {"src/trade/engine/Trade.cpp", "#include \"reader/command/Command.h\"\n#include <vector>\n", std::nullopt},
        {"src/signature/Screen.cpp", "#include \"trade/engine/Trade.h\"\n#include \"signature/JBIG/Codec.h\"\n",
         std::nullopt},
        {"src/core/Hash.cpp", "#include <openssl/evp.h>\n// #include \"app/AppDelegate.h\"\n", std::nullopt},
        {"src/core/Block.cpp", "/*\n#include \"trade/engine/Trade.h\"\n*/\n", std::nullopt},
        {"src/core/Beside.cpp", "#include \"Beside.h\"\n", std::nullopt},
        {"src/core/Beside.h", "#pragma once\n", std::nullopt},
        {"sim/host/Host.cpp", "#include \"platform/network/Socket.h\"\n#include <sqlite3.h>\n", std::nullopt},
        {"tests/sim/reader/RawTest.cpp", "#include \"support/RawPhone.h\"\n#include \"sim/reader/Card.h\"\n",
         std::nullopt},
        {"tests/sim/reader/support/RawPhone.h", "#pragma once\n", std::nullopt},
        {"apps/pos/main.cpp", "#include \"app/AppDelegate.h\"\n#include \"sim/host/PaymentHost.h\"\n", std::nullopt},
        {"tests/core/CoreTest.cpp", "#include \"app/AppDelegate.h\"\n", std::nullopt},
    };
    // One folder per process: several build folders may run this test at once.
    const std::filesystem::path root =
        std::filesystem::path(testing::TempDir()) / ("layering_fixture_" + std::to_string(getpid()));
    // A run that was cut short may have left a folder under the same process id, and its stale
    // files would be checked too. Removing a folder that does not exist is no error.
    std::filesystem::remove_all(root);
    for (const auto& item : planted) {
        std::filesystem::create_directories((root / item.file).parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the checker reads it.
        std::ofstream(root / item.file) << item.text;
    }

    // The whole tree is checked once, against the project's real table, and the violations are
    // then sorted out file by file.
    auto violations = LayeringChecker(root, projectLayering()).check();

    for (const auto& item : planted) {
        SCOPED_TRACE(item.file);
        std::vector<LayeringRule> found;
        // The match needs the checker to name files relative to its root, spelled as in the
        // planted rows.
        for (const auto& v : violations)
            if (v.file == item.file) found.push_back(v.rule);
        std::vector<LayeringRule> expected;
        if (item.rule) expected.push_back(*item.rule);
        // Comparing whole lists rather than looking for the rule makes a breach reported twice, or
        // a second rule on the same file, fail as well.
        EXPECT_EQ(found, expected) << describe(violations);
    }
    // Reached even when rows have failed, because the expectations above do not leave the test.
    std::filesystem::remove_all(root);
}

}  // namespace
