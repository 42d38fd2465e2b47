// The command line of real executables: Brindlow and test apps baked with other configurations.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/process.hpp"
#include "support/files.hpp"

using quill::test::read_text;
using quill::test::run_process;
using quill::test::TempDir;

namespace {

// The built executable, located through the build folder passed in at compile time.
const std::string kBrindlow = std::string(QUILL_BINARY_DIR) + "/brindlow";
// Test apps baked with other configurations sit under tests/apps with a test_ prefix.
std::string app(const std::string& name) { return std::string(QUILL_BINARY_DIR) + "/tests/apps/test_" + name; }

// The options part of the help text, checked byte for byte after "Brindlow\n\n" and after each
// unknown-option line.
const std::string kOptions =
    "options:\n"
    "  --kiosk              kiosk mode: fullscreen, status bar, on screen keyboard\n"
    "  --meta               print what the package gets called and described as\n"
    "  --write-icon FILE    write the baked in icon png to FILE (fails if there is none)\n"
    "  --print-config       print the baked in config\n"
    "  --version\n"
    "  --help";

}  // namespace

// Options are read in order, and the first one that decides wins: --version before --bogus exits
// 0, while --bogus first exits 2. Names match whole and case-sensitively, so -H, --Help and
// --help=1 are unknown. An empty argument leaves nothing after "unknown option ".
TEST(CommandLine, InformationOptions) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const std::string version = "Brindlow 1.0.4 (quillbox 0.1.7)\n";
    // An unknown option is followed by one blank line and then the option list on stderr.
    const std::string unknown = "\n\n" + kOptions + "\n";
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Brindlow\n\n" + kOptions + "\n", ""},
        {{"-h"}, 0, "Brindlow\n\n" + kOptions + "\n", ""},
        {{"--version"}, 0, version, ""},
        {{"--kiosk", "--version"}, 0, version, ""},
        {{"--version", "--bogus"}, 0, version, ""},
        {{"--bogus", "--version"}, 2, "", "unknown option --bogus" + unknown},
        {{"--kiosk", "-x"}, 2, "", "unknown option -x" + unknown},
        {{"-H"}, 2, "", "unknown option -H" + unknown},
        {{"--Help"}, 2, "", "unknown option --Help" + unknown},
        {{"--help=1"}, 2, "", "unknown option --help=1" + unknown},
        {{""}, 2, "", "unknown option " + unknown},
        {{"--write-icon"}, 1, "", "no icon baked in (or no FILE given)\n"},
        {{"--kiosk", "--write-icon"}, 1, "", "no icon baked in (or no FILE given)\n"},
        {{"--write-icon", "/nonexistent-folder/icon.png"},
         1,
         "",
         "/nonexistent-folder/icon.png: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {kBrindlow};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_process(argv);
        // Uses the first one or two arguments to label a failing case.
        std::string label = c.args.empty() ? "" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
    }
    // Pins the length of the option text, so any change to it also shows up here.
    EXPECT_EQ(kOptions.size(), 315u);
}

TEST(CommandLine, PrintsTheBakedTextsExactly) {
    auto config = run_process({kBrindlow, "--print-config"});
    EXPECT_EQ(config.status, 0);
    // --print-config prints the source TOML byte for byte.
    EXPECT_EQ(config.out, read_text(std::string(QUILL_SOURCE_DIR) + "/apps/brindlow/brindlow.toml"));

    auto meta = run_process({kBrindlow, "--meta"});
    EXPECT_EQ(meta.status, 0);
    std::istringstream lines(meta.out);
    std::vector<std::string> keys;
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first '=', so a value may itself contain '='.
        auto eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        keys.push_back(line.substr(0, eq));
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    EXPECT_EQ(meta.out.back(), '\n');
    // Both the key names and their order are fixed.
    EXPECT_EQ(keys, (std::vector<std::string>{"NAME", "ID", "BINARY", "VERSION", "DESCRIPTION", "LONG_DESCRIPTION",
                                              "MAINTAINER", "LICENSE", "HOMEPAGE", "DEPENDS", "ICON_SIZE",
                                              "ANDROID_PACKAGE"}));
    EXPECT_EQ(values["NAME"], "Brindlow");
    EXPECT_EQ(values["VERSION"], "1.0.4");
    EXPECT_EQ(values["LICENSE"], "");
    EXPECT_EQ(values["DEPENDS"], "");
    EXPECT_EQ(values["ICON_SIZE"], "64x64");
    EXPECT_FALSE(values["MAINTAINER"].empty());
    EXPECT_FALSE(values["ANDROID_PACKAGE"].empty());

    // An app without a version or binary name: the version line leaves it out, the description
    // keeps its empty value and the framework's binary name.
    auto nv = run_process({app("no_version"), "--version"});
    EXPECT_EQ(nv.status, 0);
    EXPECT_EQ(nv.out, "NoVersion (quillbox 0.1.7)\n");
    auto nv_meta = run_process({app("no_version"), "--meta"});
    // Searching for the three lines together also checks that they come in this order.
    EXPECT_NE(nv_meta.out.find("\nBINARY=quillbox\nVERSION=\nDESCRIPTION=\n"), std::string::npos) << nv_meta.out;
}

TEST(CommandLine, WriteIcon) {
    TempDir dir;
    const std::string icon = read_text(std::string(QUILL_SOURCE_DIR) + "/apps/brindlow/icon.png");
    auto target = dir.path() / "icon.png";
    {
        // A longer file already in place shows that the icon replaces it completely instead of
        // overwriting only its start.
        std::ofstream old(target);
        old << "an older, longer file that must be replaced completely";
    }
    // A file name followed by an unknown argument: the icon is written, and that ends the program.
    auto r = run_process({kBrindlow, "--write-icon", target.string(), "--bogus"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_text(target), icon);

    // The very next argument is the file, whatever it looks like.
    auto odd = run_process({kBrindlow, "--write-icon", "--kiosk"}, {}, dir.path());
    EXPECT_EQ(odd.status, 0);
    EXPECT_EQ(read_text(dir.path() / "--kiosk"), icon);

    // A folder is not a file.
    auto folder = run_process({kBrindlow, "--write-icon", dir.path().string()});
    EXPECT_EQ(folder.status, 1);
    // The error names the path followed by the system's text for a directory.
    EXPECT_EQ(folder.err, dir.path().string() + ": Is a directory\n");
}

TEST(CommandLine, FaultyConfigurationStopsBeforeAnyOption) {
    for (const char* option : {"--help", "--version", "--print-config", "--bogus"}) {
        // A broken baked config exits with status 101 before any option is read, so even --help
        // prints nothing to stdout.
        auto r = run_process({app("faulty"), option});
        EXPECT_EQ(r.status, 101) << option;
        EXPECT_EQ(r.out, "") << option;
        // rfind with position 0 returning 0 means that the message starts stderr.
        EXPECT_EQ(r.err.rfind("baked config broken, clean and rebuild: invalid type: string \"22\", expected u16", 0),
                  0u)
            << r.err;
        // The diagnostic shows the key path and the line with a caret under the value.
        EXPECT_NE(r.err.find("`ssh.port`"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("| port = \"22\"\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("|        ^^^^"), std::string::npos) << r.err;
    }
}

TEST(CommandLine, NoDisplayIsAnError) {
    // Clears the X11 and Wayland variables so that no display can be found.
    auto r = run_process({kBrindlow}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_RUNTIME_DIR", ""}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The program's own line stands alone: no display library complains before it.
    EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
    // Exactly one line feed, so stderr holds only the program's own line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
}

TEST(CommandLine, BakedIconIsA64By64RgbaPng) {
    TempDir dir;
    auto target = dir.path() / "icon.png";
    ASSERT_EQ(run_process({kBrindlow, "--write-icon", target.string()}).status, 0);
    std::string png = read_text(target);
    // 29 bytes cover the 8-byte signature, the 4-byte length, the 4-byte "IHDR" type and the 13
    // IHDR data bytes.
    ASSERT_GE(png.size(), 29u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // Reads four bytes at `at` as a big-endian unsigned number, the byte order PNG uses.
    auto be32 = [&](std::size_t at) {
        return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
               (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) |
               unsigned(static_cast<unsigned char>(png[at + 3]));
    };
    // Width starts at offset 16, right after the signature (8), the chunk length (4) and the chunk
    // type (4).
    EXPECT_EQ(be32(16), 64u);                                   // width
    EXPECT_EQ(be32(20), 64u);                                   // height
    EXPECT_EQ(static_cast<int>(png[24]), 8);                    // bits per channel
    EXPECT_EQ(static_cast<int>(png[25]), 6);                    // red, green, blue, alpha
    EXPECT_EQ(static_cast<int>(png[28]), 0);                    // not interlaced
}
