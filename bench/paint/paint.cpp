// Frame cost of the terminal view as the window pays it: the window's own loop (new frame, the
// terminal painted into the central window, the toolkit's render, drawing the window's image
// and putting it on screen) in a real SDL window under a private virtual display. A frame is the time from one frame's start to the next's; the screen changes every
// frame (the glyphs shift on the full screen, one cell is typed on the typical one), so every
// frame is drawn in full. Also how much of it the painting of the draw list takes.
//
// At each grid asked (120 x 35, 317 x 82 and 480 x 127 unless told) in a window sized to it, one
// window after the other. The two screens take turns in rounds, so a change in the machine's
// load hits both alike. QUILL_BENCH_SHOTS=DIR keeps each screen's last frame of the first round
// there.
//
//   bench_paint [--rounds N] [--frames N] [--sizes COLSxROWS[,...]]
//
// Without --sizes, QUILL_BENCH_SIZES gives the grids when set.

#include <imgui.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "shell/host/fonts.hpp"
#include "shell/ui/imgui_painter.hpp"
#include "shell/host/window.hpp"
#include "support/display.hpp"
#include "support/report.hpp"
#include "support/terminals.hpp"
#include "support/watch.hpp"
#include "term/screen.hpp"
#include "term/view/fit.hpp"
#include "term/view/paint.hpp"

namespace {

using namespace quill;
using bench::Clock;

constexpr term::Rgba default_fg{0xcc, 0xcc, 0xcc, 255};
constexpr term::Rgba default_bg{0x18, 0x18, 0x18, 255};
// Frames drawn before a screen's figures count: the first ones build the toolkit's state.
constexpr int warm_frames = 5;

// Every cell a glyph with its own 256-colour foreground; backgrounds change every 6 cells,
// bold and reverse sprinkled in. `shift` moves every glyph, as a flood does.
void fill_coloured(term::TermScreen& s, std::size_t shift) {
    for (std::size_t r = 0; r < s.rows; ++r) {
        for (std::size_t c = 0; c < s.cols; ++c) {
            term::Cell& cell = s.grid[r][c];
            cell.ch = static_cast<std::uint32_t>(U'!' + (r * 7 + c + shift) % 94);
            cell.fg = term::TermColor::indexed(static_cast<std::uint8_t>(16 + (r * s.cols + c + shift) % 216));
            cell.bg = term::TermColor::indexed(static_cast<std::uint8_t>(232 + ((c / 6) + r) % 24));
            cell.bold = (c % 5) == 0;
            cell.reverse = (c % 17) == 0;
        }
    }
}

// A shell after a few commands: a dozen short lines of default-coloured text and a prompt, at
// which one character is typed over and over.
void fill_typical(term::TermScreen& s, std::size_t typed) {
    const char* lines[] = {"user@host:~$ ls -l",
                           "total 24",
                           "drwxr-xr-x 2 user user 4096 Mar  3 10:12 Documents",
                           "drwxr-xr-x 2 user user 4096 Mar  3 10:12 Downloads",
                           "-rw-r--r-- 1 user user  220 Mar  3 10:12 notes.txt",
                           "user@host:~$ cat notes.txt",
                           "remember the milk",
                           "user@host:~$ "};
    std::size_t r = 0;
    for (const char* line : lines) {
        for (std::size_t c = 0; line[c] != '\0' && c < s.cols; ++c)
            s.grid[r][c].ch = static_cast<std::uint8_t>(line[c]);
        ++r;
    }
    s.grid[r - 1][13].ch = typed % 2 == 0 ? U'a' : U' ';
    s.cursor_row = r - 1;
    s.cursor_col = 14;
}

struct ScreenKind {
    std::string name;
    void (*fill)(term::TermScreen&, std::size_t);
    bench::Measure frame;
    bench::Measure painting;
};

class PaintApp : public shell::WindowApp {
public:
    // `shot` is called with a screen's name after its last frame of the first round.
    PaintApp(std::vector<ScreenKind>& screens, const bench::Grid& grid, int rounds, int frames,
             std::function<void(const std::string&)> shot)
        : screens_(screens),
          grid_(grid),
          rounds_(rounds),
          frames_(frames),
          shot_(std::move(shot)),
          screen_(fresh_screen()) {
        fonts_ = shell::Fonts::install(bench::quill_font_size);
    }

    void frame(shell::WindowContext& window, const term::FrameInput&) override {
        const auto start = Clock::now();
        if (!cell_) cell_ = shell::measure_cell(*fonts_.terminal(), fonts_.terminal_row_height());
        ScreenKind& screen = screens_[current_];
        const int counted = done_ - warm_frames;
        if (counted > 0) screen.frame.add("quill", round_, ms(last_start_, start));
        screen.fill(screen_, static_cast<std::size_t>(done_));
        paint();
        if (counted > 0) screen.painting.add("quill", round_, ms(start, Clock::now()));
        last_start_ = start;
        if (++done_ > warm_frames + frames_) next_screen();
        if (round_ >= rounds_) {
            window.close();
            return;
        }
        window.request_repaint_after(std::chrono::milliseconds(0));
    }

private:
    term::TermScreen fresh_screen() const {
        return term::new_grid(static_cast<std::size_t>(grid_.rows), static_cast<std::size_t>(grid_.cols));
    }

    static double ms(Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    }

    // As the session view draws it: the central window, fitting and painting.
    void paint() {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const term::Rect area{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
        term::fit_screen_to_area(screen_, *cell_, area);
        {
            shell::ImGuiPainter painter(*ImGui::GetWindowDrawList(), *fonts_.terminal(), fonts_.terminal_rest());
            term::paint_screen(painter, screen_, area, *cell_, default_fg, default_bg);
        }
        ImGui::End();
    }

    void next_screen() {
        if (round_ == 0) shot_(screens_[current_].name);
        done_ = 0;
        current_ = (current_ + 1) % screens_.size();
        if (current_ == 0) ++round_;
        screen_ = fresh_screen();
    }

    std::vector<ScreenKind>& screens_;
    bench::Grid grid_;
    int rounds_;
    int frames_;
    std::function<void(const std::string&)> shot_;
    shell::Fonts fonts_;
    std::optional<term::CellSize> cell_;
    term::TermScreen screen_;
    std::size_t current_ = 0;
    int round_ = 0;
    int done_ = 0;
    Clock::time_point last_start_;
};

struct ScreenFill {
    std::string name;
    void (*fill)(term::TermScreen&, std::size_t);
};
const std::vector<ScreenFill> screen_fills = {{"full coloured screen", fill_coloured},
                                              {"typical screen", fill_typical}};

// The figures of the screens `fills` at `grid`, from a window sized to it on a display of its
// own; the reason when the window could not run.
std::expected<std::vector<ScreenKind>, std::string> paint_at(const bench::Grid& grid,
                                                             const std::vector<ScreenFill>& fills, int rounds,
                                                             int frames) {
    bench::VirtualDisplay display(bench::screen_for({grid}));
    if (!display.failure().empty()) return std::unexpected(display.failure());
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    const std::string size = bench::grid_name(grid);
    std::vector<ScreenKind> screens;
    for (const ScreenFill& f : fills) {
        screens.push_back(ScreenKind{
            f.name, f.fill,
            bench::Measure("paint, whole frame, " + f.name + " " + size, "ms", bench::Better::lower, {"quill"}),
            bench::Measure("paint, of which the draw list, " + f.name + " " + size, "ms", bench::Better::lower,
                           {"quill"})});
    }

    const bench::WindowSize inner = bench::quill_grid_window_size(grid);
    shell::NativeOptions options;
    options.title = "Paint Bench";
    options.app_id = "bench.quill.Paint";
    options.width = inner.width;
    options.height = inner.height;
    auto ran = shell::run_native("Paint Bench", options, [&](shell::WindowContext&) {
        auto shot = [&display, size](const std::string& name) {
            auto window = display.wait_for_window(Clock::now());
            auto area = window ? display.area_of(*window) : std::nullopt;
            auto pixels = area ? display.capture(*area) : std::nullopt;
            std::string label = "paint-" + size + "-" + name;
            std::replace(label.begin(), label.end(), ' ', '-');
            if (pixels) bench::keep_shot(*pixels, label);
        };
        return std::make_unique<PaintApp>(screens, grid, rounds, frames, shot);
    });
    if (!ran) return std::unexpected(ran.error());
    return screens;
}

// paint_at in a process of its own, so that a window the toolkit stops (it aborts on a frame it
// cannot draw) ends only that run: the figures' lines are printed, their briefs for the summary
// come back; or the way the run ended.
std::expected<std::vector<std::string>, std::string> paint_in_child(const bench::Grid& grid,
                                                                    const std::vector<ScreenFill>& fills, int rounds,
                                                                    int frames) {
    int fds[2];
    if (::pipe(fds) != 0) return std::unexpected("cannot make a pipe");
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected("cannot fork");
    if (pid == 0) {
        ::close(fds[0]);
        auto screens = paint_at(grid, fills, rounds, frames);
        if (!screens) {
            std::fprintf(stderr, "paint: %s\n", screens.error().c_str());
            _exit(1);
        }
        std::string briefs;
        for (const ScreenKind& s : *screens) {
            std::printf("%s\n%s\n", s.frame.line().c_str(), s.painting.line().c_str());
            briefs += s.frame.brief(s.name + " frame") + ", " + s.painting.brief("draw list") + "\n";
        }
        std::fflush(stdout);
        const bool sent = ::write(fds[1], briefs.data(), briefs.size()) == static_cast<ssize_t>(briefs.size());
        _exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    pid_t ended = 0;
    do {
        ended = ::waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0) return std::unexpected(bench::describe_status(code));
    std::vector<std::string> briefs;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        briefs.push_back(text.substr(at, end - at));
    return briefs;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, frames = 60;
    const char* sizes = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) sizes = argv[++i];
    }
    const auto grids = bench::grids_asked(sizes);
    if (!grids) {
        bench::setup_failed("paint", grids.error());
        return 1;
    }
    bool all_ran = true;
    for (const bench::Grid& grid : *grids) {
        auto briefs = paint_in_child(grid, screen_fills, rounds, frames);
        if (!briefs) {
            // Each screen alone, to tell which one the window cannot draw.
            std::printf("paint %s: the window %s while the screens took turns; each screen alone:\n",
                        bench::grid_name(grid).c_str(), briefs.error().c_str());
            all_ran = false;
            briefs.emplace();
            for (const ScreenFill& f : screen_fills) {
                auto one = paint_in_child(grid, {f}, rounds, frames);
                if (!one)
                    std::printf("paint, %s %s: the window %s\n", f.name.c_str(), bench::grid_name(grid).c_str(),
                                one.error().c_str());
                auto parts = one ? *one : std::vector<std::string>{f.name + " n/a (the window " + one.error() + ")"};
                briefs->insert(briefs->end(), parts.begin(), parts.end());
            }
        }
        bench::print_summary("paint", bench::grid_name(grid), *briefs);
    }
    return all_ran ? 0 : 1;
}
