/*
 * Prepares how each terminal under test is started, all of them sharing one private home. The
 * Terminals constructor makes a temporary home with a separate config tree for each grid. It
 * writes quill's window size for every grid, and the earlier build's as well when
 * QUILL_BENCH_BASELINE is set. launch and card_app then return argv and an environment for one
 * terminal at one grid, with XDG_CONFIG_HOME pointing at that grid's tree, and missing says
 * whether a terminal can run at all. Window sizes come from measuring quill's cell with its real
 * fonts.
 */
#include "support/terminals.hpp"

#include <imgui.h>
#include <stdlib.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "text/base64.hpp"
#include "shell/host/fonts.hpp"
#include "shell/ui/imgui_painter.hpp"
#include "support/child.hpp"

namespace quill::bench {

namespace fs = std::filesystem;

namespace {

// 14 pixels at the display's 96 dots per inch, for the peers that take points.
constexpr const char* peer_points = "10.5";
// Every peer is asked for this face at the same point size, so all of them draw the same glyphs at
// one cell height.
constexpr const char* peer_face = "DejaVu Sans Mono";
// The app ids name the directories under XDG_CONFIG_HOME where the window sizes and the card login
// are written.
constexpr const char* quill_app_id = "bench.quill.Terminal";
constexpr const char* card_app_id = "bench.quill.Card";
// The remembered login of the card app; the port refuses it before a password is asked for.
constexpr const char* card_user = "bench";
constexpr const char* card_password = "bench";
// Room around the largest quill window for the peers' borders and padding.
constexpr float screen_margin = 1.2f;

bool write_text(const fs::path& file, const std::string& text) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // A directory that could not be made shows up as the stream failing to open; the check after
    // writing reports both that and a failed write as false.
    std::ofstream out(file);
    out << text;
    return static_cast<bool>(out);
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    // Each line gets its newline back, so the text always ends in one; a missing file reads as
    // empty.
    for (std::string line; std::getline(in, line);) text += line + "\n";
    return text;
}

// The cell the benchmark app's terminal face makes.
term::CellSize quill_cell() {
    // A throwaway ImGui context: the fonts are installed into it and the atlas is built by asking
    // for its texture, so the glyph metrics exist before measuring; the context is then destroyed.
    ImGuiContext* context = ImGui::CreateContext();
    shell::Fonts fonts = shell::Fonts::install(quill_font_size);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    const term::CellSize cell = shell::measure_cell(*fonts.terminal(), fonts.terminal_row_height());
    ImGui::DestroyContext(context);
    return cell;
}

// The middle of the last cell, so that rounding to whole pixels keeps the count.
WindowSize window_for(const term::CellSize& cell, const Grid& grid) {
    // For 120 x 35 with 8 x 17 cells this gives 964 x 603.5 pixels; with half a cell of slack,
    // rounding either way still leaves 120 columns and 35 rows.
    return {static_cast<float>((grid.cols + 0.5) * cell.width), static_cast<float>((grid.rows + 0.5) * cell.height)};
}

// The earlier build's own window size at `grid`: its font may make other cells. It keeps the size
// for the reference grid; its cell is taken from that.
std::string baseline_window_size(const fs::path& baseline, const Grid& grid) {
    // The blank in the format matches the newline that window_size_text writes, so files in that
    // form are read; any other text is passed on unchanged.
    float width = 0, height = 0;
    const std::string kept = read_text(baseline / "window.toml");
    if (std::sscanf(kept.c_str(), "width = %f height = %f", &width, &height) != 2) return kept;
    // The cell is recovered by the same half-cell rule: a width of 964 for 120 columns gives 964 /
    // 120.5 = 8 pixels.
    const term::CellSize cell{width / (reference_grid.cols + 0.5f), height / (reference_grid.rows + 0.5f)};
    return window_size_text(window_for(cell, grid));
}

std::vector<std::string> with_command(std::vector<std::string> argv, const std::string& command) {
    // The command runs through sh -c, so pipes and redirections in it work; it is appended after
    // the terminal's own options as the last words of argv.
    for (const char* a : {"sh", "-c"}) argv.emplace_back(a);
    argv.push_back(command);
    return argv;
}

std::string base64_of(std::string_view text) {
    // The text's bytes are viewed as unsigned without being copied.
    return text::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

WindowSize quill_grid_window_size(const Grid& grid) { return window_for(quill_cell(), grid); }

std::string window_size_text(const WindowSize& size) {
    return "width = " + std::to_string(size.width) + "\nheight = " + std::to_string(size.height) + "\n";
}

ScreenSize screen_for(const std::vector<Grid>& grids) {
    const term::CellSize cell = quill_cell();
    ScreenSize screen = standard_screen;
    for (const Grid& grid : grids) {
        const WindowSize window = window_for(cell, grid);
        // Each grid's quill window grows by 20 % and is rounded up, and the screen only grows
        // beyond the standard size. A window 3844 pixels wide needs 4613.
        screen.width = std::max(screen.width, static_cast<int>(std::ceil(window.width * screen_margin)));
        screen.height = std::max(screen.height, static_cast<int>(std::ceil(window.height * screen_margin)));
    }
    return screen;
}

Terminals::Terminals(const std::string& display, const std::vector<Grid>& grids) : display_(display) {
    // Quill always comes first, the earlier build second when it is given, then the three peers.
    names_ = {"quill"};
    if (const char* baseline = std::getenv("QUILL_BENCH_BASELINE"); baseline != nullptr && *baseline != '\0') {
        baseline_ = baseline;
        names_.push_back(baseline_name);
    }
    for (const char* peer : {"xterm", "alacritty", "kitty"}) names_.emplace_back(peer);
    // mkdtemp replaces the six X characters in place with a unique suffix and makes the directory
    // for the owner only.
    std::string dir = (fs::temp_directory_path() / "quill-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        failure_ = "cannot make a private home";
        return;
    }
    home_ = dir;
    std::error_code ec;
    // config-before keeps the earlier build's window sizes apart from quill's, because both read
    // the same app id.
    for (const char* sub : {"config", "config-before", "data", "cache", "runtime"})
        fs::create_directories(home_ / sub, ec);
    // The runtime directory is made owner-only, as the XDG runtime directory rules require.
    fs::permissions(home_ / "runtime", fs::perms::owner_all, fs::perm_options::replace, ec);
    // One cell measurement serves every grid.
    const term::CellSize cell = quill_cell();
    for (const Grid& grid : grids) {
        const std::string size = window_size_text(window_for(cell, grid));
        // The card app gets the same window size as the terminal app, so both open at this grid.
        if (!write_text(config_home(grid) / quill_app_id / "window.toml", size) ||
            !write_text(config_home(grid) / card_app_id / "window.toml", size)) {
            failure_ = "cannot write quill's window size";
        }
        // A later failure overwrites the text, but any failure leaves failure_ non-empty.
        if (!baseline_.empty() && !write_text(baseline_config_home(grid) / quill_app_id / "window.toml",
                                              baseline_window_size(baseline_, grid))) {
            failure_ = "cannot write the earlier build's window size";
        }
    }
}

Terminals::~Terminals() {
    std::error_code ec;
    // The whole private home is removed, with every config tree and login written into it; errors
    // are ignored.
    if (!home_.empty()) fs::remove_all(home_, ec);
}

fs::path Terminals::config_home(const Grid& grid) const { return home_ / "config" / grid_name(grid); }

fs::path Terminals::baseline_config_home(const Grid& grid) const { return home_ / "config-before" / grid_name(grid); }

std::string Terminals::missing(const std::string& name) const {
    if (name == "quill") return {};
    if (name == baseline_name) {
        // The earlier build counts as present when its directory holds an executable
        // quill_bench_app.
        return ::access((baseline_ / "quill_bench_app").c_str(), X_OK) == 0
                   ? std::string()
                   : "no quill_bench_app in " + baseline_.string();
    }
    // A peer is missing when no executable of its name is on PATH; the text is empty when it can
    // run.
    return on_path(name) ? std::string() : "not installed (scripts/setup installs it)";
}

std::map<std::string, std::string> Terminals::environment(const Grid& grid) const {
    // An empty WAYLAND_DISPLAY removes the variable, so each terminal uses the virtual X display,
    // and software GL keeps rendering on the CPU; PS1 gives every shell the same prompt.
    return {{"DISPLAY", display_},
            {"HOME", home_.string()},
            {"XDG_CONFIG_HOME", config_home(grid).string()},
            {"XDG_DATA_HOME", (home_ / "data").string()},
            {"XDG_CACHE_HOME", (home_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (home_ / "runtime").string()},
            {"WAYLAND_DISPLAY", ""},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            // alacritty's toolkit would scale by the screen's 100 dots per inch otherwise
            {"WINIT_X11_SCALE_FACTOR", "1"},
            {"PS1", shell_prompt}};
}

Launch Terminals::launch(const std::string& name, const std::string& command, const Grid& grid) const {
    Launch l;
    l.env = environment(grid);
    const std::string cols = std::to_string(grid.cols), rows = std::to_string(grid.rows);
    // Quill's benchmark app takes its command from the environment and its size from the
    // window.toml written for this grid.
    if (name == "quill") {
        l.argv = {QUILL_BENCH_APP};
        l.env["QUILL_BENCH_COMMAND"] = command;
    } else if (name == baseline_name) {
        l.argv = {(baseline_ / "quill_bench_app").string()};
        l.env["QUILL_BENCH_COMMAND"] = command;
        // The earlier build reads its own tree of window sizes instead of quill's.
        l.env["XDG_CONFIG_HOME"] = baseline_config_home(grid).string();
    } else if (name == "xterm") {
        // Peers are given the grid directly in columns and rows, with the same face and point
        // size.
        l.argv = with_command({"xterm", "-geometry", cols + "x" + rows, "-fa", peer_face, "-fs", peer_points, "-e"},
                              command);
    } else if (name == "alacritty") {
        // Blinking is turned off so that an idle window has no cursor redraws.
        l.argv = with_command({"alacritty", "-o", std::string("font.normal.family=") + peer_face, "-o",
                               std::string("font.size=") + peer_points, "-o", "window.dimensions.columns=" + cols, "-o",
                               "window.dimensions.lines=" + rows, "-o", "cursor.style.blinking=Never", "-e"},
                              command);
    } else if (name == "kitty") {
        // kitty starts with no config file, so only these options apply.
        l.argv = with_command({"kitty", "--config", "NONE", "-o", std::string("font_family=") + peer_face, "-o",
                               std::string("font_size=") + peer_points, "-o", "initial_window_width=" + cols + "c",
                               "-o", "initial_window_height=" + rows + "c", "-o", "remember_window_size=no", "-o",
                               "cursor_blink_interval=0", "-o", "update_check_interval=0"},
                              command);
    }
    // An unknown name leaves argv empty.
    return l;
}

std::expected<Launch, std::string> Terminals::card_app(const Grid& grid, int port) const {
    // The remembered login as a successful one leaves it, and its password in the stored form
    // the app reads without a key of its own (Base64 of the Base64 text).
    const fs::path dir = config_home(grid) / card_app_id;
    // The card app is pointed at the local server on the given port; the login is written into
    // this grid's copy of the card app's config.
    const std::string server = "127.0.0.1:" + std::to_string(port);
    const std::string setup = "server = \"" + server + "\"\nusername = \"" + card_user +
                              "\"\nlogin_shell = false\nremember_server = true\nremember_username = true\n";
    // The key is USER@SERVER, the same server written to setup.toml, so the stored password
    // matches the remembered login.
    const std::string credentials =
        "\"" + std::string(card_user) + "@" + server + "\" = \"" + base64_of(base64_of(card_password)) + "\"\n";
    if (!write_text(dir / "setup.toml", setup) || !write_text(dir / "credentials", credentials)) {
        return std::unexpected("cannot write the card app's remembered login");
    }
    Launch l;
    l.env = environment(grid);
    // card_app only writes the login and describes the start; the caller starts the app with the
    // returned argv and environment.
    l.argv = {QUILL_BENCH_CARD_APP};
    return l;
}

}  // namespace quill::bench
