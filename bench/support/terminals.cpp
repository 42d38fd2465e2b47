#include "support/terminals.hpp"

#include <imgui.h>
#include <stdlib.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "shell/fonts.hpp"
#include "shell/ui/imgui_painter.hpp"
#include "support/child.hpp"

namespace quill::bench {

namespace fs = std::filesystem;

namespace {

// 14 pixels at the display's 96 dots per inch, for the peers that take points.
constexpr const char* peer_points = "10.5";
constexpr const char* peer_face = "DejaVu Sans Mono";
constexpr const char* quill_app_id = "bench.quill.Terminal";

bool write_window_size(const fs::path& config_home, const std::string& text) {
    const fs::path dir = config_home / quill_app_id;
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::ofstream out(dir / "window.toml");
    out << text;
    return static_cast<bool>(out);
}

// The earlier build's own window size, kept beside it: its font may make other cells.
std::string baseline_window_size(const fs::path& baseline) {
    std::ifstream in(baseline / "window.toml");
    std::string text;
    for (std::string line; std::getline(in, line);) text += line + "\n";
    return text;
}

std::vector<std::string> with_command(std::vector<std::string> argv, const std::string& command) {
    for (const char* a : {"sh", "-c"}) argv.emplace_back(a);
    argv.push_back(command);
    return argv;
}

}  // namespace

// The middle of the last cell, so that rounding to whole pixels keeps the count.
WindowSize quill_grid_window_size() {
    ImGuiContext* context = ImGui::CreateContext();
    shell::Fonts fonts = shell::Fonts::install(quill_font_size);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    const term::CellSize cell = shell::measure_cell(*fonts.terminal(), fonts.terminal_row_height());
    ImGui::DestroyContext(context);
    return {static_cast<float>((grid_cols + 0.5) * cell.width), static_cast<float>((grid_rows + 0.5) * cell.height)};
}

std::string window_size_text(const WindowSize& size) {
    return "width = " + std::to_string(size.width) + "\nheight = " + std::to_string(size.height) + "\n";
}

Terminals::Terminals(const std::string& display) : display_(display) {
    names_ = {"quill"};
    if (const char* baseline = std::getenv("QUILL_BENCH_BASELINE"); baseline != nullptr && *baseline != '\0') {
        baseline_ = baseline;
        names_.push_back(baseline_name);
    }
    for (const char* peer : {"xterm", "alacritty", "kitty"}) names_.emplace_back(peer);
    std::string dir = (fs::temp_directory_path() / "quill-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        failure_ = "cannot make a private home";
        return;
    }
    home_ = dir;
    std::error_code ec;
    for (const char* sub : {"config", "config-before", "data", "cache", "runtime"})
        fs::create_directories(home_ / sub, ec);
    fs::permissions(home_ / "runtime", fs::perms::owner_all, fs::perm_options::replace, ec);
    if (!write_window_size(home_ / "config", window_size_text(quill_grid_window_size()))) {
        failure_ = "cannot write quill's window size";
    }
    if (!baseline_.empty() && !write_window_size(home_ / "config-before", baseline_window_size(baseline_))) {
        failure_ = "cannot write the earlier build's window size";
    }
}

Terminals::~Terminals() {
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
}

std::string Terminals::missing(const std::string& name) const {
    if (name == "quill") return {};
    if (name == baseline_name) {
        return ::access((baseline_ / "quill_bench_app").c_str(), X_OK) == 0
                   ? std::string()
                   : "no quill_bench_app in " + baseline_.string();
    }
    return on_path(name) ? std::string() : "not installed (scripts/setup installs it)";
}

Launch Terminals::launch(const std::string& name, const std::string& command) const {
    Launch l;
    l.env = {{"DISPLAY", display_},
             {"HOME", home_.string()},
             {"XDG_CONFIG_HOME", (home_ / "config").string()},
             {"XDG_DATA_HOME", (home_ / "data").string()},
             {"XDG_CACHE_HOME", (home_ / "cache").string()},
             {"XDG_RUNTIME_DIR", (home_ / "runtime").string()},
             {"WAYLAND_DISPLAY", ""},
             {"LIBGL_ALWAYS_SOFTWARE", "1"},
             // alacritty's toolkit would scale by the screen's 100 dots per inch otherwise
             {"WINIT_X11_SCALE_FACTOR", "1"},
             {"PS1", shell_prompt}};
    const std::string cols = std::to_string(grid_cols), rows = std::to_string(grid_rows);
    if (name == "quill") {
        l.argv = {QUILL_BENCH_APP};
        l.env["QUILL_BENCH_COMMAND"] = command;
    } else if (name == baseline_name) {
        l.argv = {(baseline_ / "quill_bench_app").string()};
        l.env["QUILL_BENCH_COMMAND"] = command;
        l.env["XDG_CONFIG_HOME"] = (home_ / "config-before").string();
    } else if (name == "xterm") {
        l.argv = with_command({"xterm", "-geometry", cols + "x" + rows, "-fa", peer_face, "-fs", peer_points, "-e"},
                              command);
    } else if (name == "alacritty") {
        l.argv = with_command({"alacritty", "-o", std::string("font.normal.family=") + peer_face, "-o",
                               std::string("font.size=") + peer_points, "-o", "window.dimensions.columns=" + cols, "-o",
                               "window.dimensions.lines=" + rows, "-o", "cursor.style.blinking=Never", "-e"},
                              command);
    } else if (name == "kitty") {
        l.argv = with_command({"kitty", "--config", "NONE", "-o", std::string("font_family=") + peer_face, "-o",
                               std::string("font_size=") + peer_points, "-o", "initial_window_width=" + cols + "c",
                               "-o", "initial_window_height=" + rows + "c", "-o", "remember_window_size=no", "-o",
                               "cursor_blink_interval=0", "-o", "update_check_interval=0"},
                              command);
    }
    return l;
}

}  // namespace quill::bench
