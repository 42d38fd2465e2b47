// Frame cost of the terminal view on the toolkit's draw lists, without a renderer: the time to
// build one frame's draw list (new frame, the central window, fitting and painting, render).

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "shell/fonts.hpp"
#include "shell/ui/imgui_painter.hpp"
#include "term/screen.hpp"
#include "term/view/fit.hpp"
#include "term/view/paint.hpp"

namespace {

using namespace quill;

constexpr term::Rgba default_fg{0xcc, 0xcc, 0xcc, 255};
constexpr term::Rgba default_bg{0x18, 0x18, 0x18, 255};

class Ui {
public:
    Ui() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60.0f;
        // As the real renderer does: long lists split their vertex ranges.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        fonts = shell::Fonts::install(14.0f);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        cell = shell::measure_cell(*fonts.terminal(), fonts.terminal_row_height());
    }
    ~Ui() { ImGui::DestroyContext(context_); }

    // One frame as the session view draws it; gives the number of vertices built.
    int frame(term::TermScreen& screen) {
        ImGui::NewFrame();
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const term::Rect area{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
        term::fit_screen_to_area(screen, cell, area);
        {
            shell::ImGuiPainter painter(*ImGui::GetWindowDrawList(), *fonts.terminal(), fonts.terminal_rest());
            term::paint_screen(painter, screen, area, cell, default_fg, default_bg);
        }
        ImGui::End();
        ImGui::Render();
        return ImGui::GetDrawData()->TotalVtxCount;
    }

    shell::Fonts fonts;
    term::CellSize cell;

private:
    ImGuiContext* context_ = nullptr;
};

// Every cell a glyph with its own 256-colour foreground; backgrounds change every 6 cells,
// bold and reverse sprinkled in.
void fill_coloured(term::TermScreen& s) {
    for (std::size_t r = 0; r < s.rows; ++r) {
        for (std::size_t c = 0; c < s.cols; ++c) {
            term::Cell& cell = s.grid[r][c];
            cell.ch = static_cast<std::uint32_t>(U'!' + (r * 7 + c) % 94);
            cell.fg = term::TermColor::indexed(static_cast<std::uint8_t>(16 + (r * s.cols + c) % 216));
            cell.bg = term::TermColor::indexed(static_cast<std::uint8_t>(232 + ((c / 6) + r) % 24));
            cell.bold = (c % 5) == 0;
            cell.reverse = (c % 17) == 0;
        }
    }
}

// A shell after a few commands: a dozen short lines of default-coloured text and a prompt.
void fill_typical(term::TermScreen& s) {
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
        for (std::size_t c = 0; line[c] != '\0' && c < s.cols; ++c) s.grid[r][c].ch = static_cast<std::uint8_t>(line[c]);
        ++r;
    }
    s.cursor_row = r - 1;
    s.cursor_col = 13;
}

void run(benchmark::State& state, void (*fill)(term::TermScreen&)) {
    Ui ui;
    // The window is made exactly 120 x 35 cells so the screen is painted at that size.
    ImGui::GetIO().DisplaySize = ImVec2(ui.cell.width * 120, ui.cell.height * 35);
    term::TermScreen screen = term::new_grid(35, 120);
    ui.frame(screen);  // fits the grid to the window
    fill(screen);
    int vertices = 0;
    for (auto _ : state) vertices = ui.frame(screen);
    state.counters["cols"] = static_cast<double>(screen.cols);
    state.counters["rows"] = static_cast<double>(screen.rows);
    state.counters["vertices"] = vertices;
}

void BM_PaintFullColouredScreen(benchmark::State& state) { run(state, fill_coloured); }
void BM_PaintTypicalScreen(benchmark::State& state) { run(state, fill_typical); }
void BM_PaintBlankScreen(benchmark::State& state) {
    run(state, [](term::TermScreen&) {});
}

BENCHMARK(BM_PaintFullColouredScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintTypicalScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintBlankScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
