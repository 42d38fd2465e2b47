// Window throughput: how fast a whole terminal window takes a flood of output, against the
// pseudo terminal read by nothing but a loop (the limit), and what an idle window costs.
//
//   first byte to last frame: the feeding program notes the clock before its first byte, writes
//       the file, clears the screen and draws a bar; the time runs to the first screenshot that
//       shows the bar (polled through shared memory). Start-up is left out.
//   start to exit: `cat FILE` as the terminal's program, from just before the process starts to
//       its exit (the window closes with its program), start-up included.
//
// quill (the benchmark app) against xterm, alacritty and kitty, every one at the same grid with
// DejaVu Sans Mono at 14 pixels, on a private virtual display, at each grid asked (120 x 35,
// 317 x 82 and 480 x 127 unless told). Every figure is the file's size over the time (MB = 10^6
// bytes). In each round every one runs once at the grid, in an order that turns each round, so
// that a change in the machine's load hits all alike. Then, at each grid, the idle windows and
// quill's card (idle.hpp).
//
//   bench_window_throughput [--rounds N] [--mib N] [--no-idle] [--no-card] [--no-floods]
//                           [--only NAME[,NAME...]] [--sizes COLSxROWS[,...]]
//
// NAME is one of pty, quill, xterm, alacritty, kitty; the others are then left out. Without
// --sizes, QUILL_BENCH_SIZES gives the grids when set.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "end_mark.hpp"
#include "idle.hpp"
#include "support/display.hpp"
#include "support/report.hpp"
#include "support/terminals.hpp"
#include "support/watch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quill::bench;

// The files' size in MiB (--mib): 16 keeps a full run within a few minutes, xterm being slow.
std::size_t file_size = 16u << 20;
// A window that has not finished by then has failed (xterm, the slowest, needs about ten seconds).
constexpr auto run_limit = std::chrono::seconds(120);
constexpr auto mark_poll = std::chrono::milliseconds(5);
const std::string pty_name = "pty";

// ---- the files -----------------------------------------------------------------------------

struct Stream {
    std::string name;
    std::string (*make)();
    fs::path file;
};

// 80 printable characters and a line feed, again and again.
std::string text_lines() {
    std::string out;
    out.reserve(file_size);
    for (std::size_t line = 0; out.size() < file_size; ++line) {
        for (int c = 0; c < 80; ++c) out.push_back(static_cast<char>('!' + (line + c * 7) % 94));
        out.push_back('\n');
    }
    out.resize(file_size);
    return out;
}

// Words, each in its own 256-colour foreground, ten to a line.
std::string sgr_words() {
    static const char* words[] = {"quill", "box", "terminal", "colour", "word", "frame", "cell", "glyph"};
    std::string out;
    out.reserve(file_size + 64);
    for (std::size_t i = 0; out.size() < file_size; ++i) {
        out += "\x1b[38;5;" + std::to_string(i % 256) + "m" + words[i % 8] + ' ';
        if (i % 10 == 9) out += "\x1b[0m\n";
    }
    out.resize(file_size - 1);
    out += '\n';
    return out;
}

// Lines of two- and three-byte characters the terminal face carries: accented Latin, Greek,
// Cyrillic and box drawing, 80 to a line.
std::string utf8_lines() {
    static const char* chars[] = {"é", "ß", "ø", "ł", "α", "λ", "Ω", "ж", "Я", "ё", "─", "│", "╬", "€", "→", "…"};
    std::string out;
    out.reserve(file_size + 256);
    for (std::size_t line = 0; out.size() < file_size; ++line) {
        for (std::size_t c = 0; c < 80; ++c) out += chars[(line + c * 5) % 16];
        out.push_back('\n');
    }
    // Cut at a line's end, so that no character is split.
    out.resize(out.rfind('\n', file_size - 1) + 1);
    return out;
}

bool write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

double megabytes(const fs::path& file) { return static_cast<double>(fs::file_size(file)) / 1e6; }

// The feeding program's note of its first byte, once it has written it.
std::optional<Clock::time_point> read_stamp(const fs::path& stamp) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        std::ifstream in(stamp);
        long long ns = 0;
        if (in >> ns) return Clock::time_point(std::chrono::nanoseconds(ns));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// ---- the pseudo terminal alone -------------------------------------------------------------

// A program in a pseudo terminal of the grid's size whose output a loop reads and throws away.
class PtyRun {
public:
    PtyRun(const std::vector<std::string>& argv, const Grid& grid) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(grid.rows);
        size.ws_col = static_cast<unsigned short>(grid.cols);
        int slave = -1;
        if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
            ::close(master_);
            ::close(slave);
            ::execvp(args[0], args.data());
            _exit(127);
        }
        ::close(slave);
    }
    ~PtyRun() {
        if (master_ >= 0) ::close(master_);  // the program's hang-up
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    bool started() const { return master_ >= 0 && pid_ > 0; }

    // Reads until the output ends with `tail` (or, when it is empty, until the program has gone);
    // gives the moment it did.
    std::optional<Clock::time_point> read_until(const std::string& tail) {
        std::vector<char> buffer(1 << 16);
        std::string last;
        while (true) {
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n > 0) {
                if (tail.empty()) continue;
                last.append(buffer.data(), static_cast<std::size_t>(n));
                if (last.size() > 2 * tail.size()) last.erase(0, last.size() - 2 * tail.size());
                if (last.ends_with(tail)) return Clock::now();
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // EIO once the last writer has gone
                if (!tail.empty()) return std::nullopt;
                const auto end = Clock::now();
                int status = 0;
                ::waitpid(pid_, &status, 0);
                pid_ = -1;
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
                return end;
            }
        }
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
};

// ---- one run -------------------------------------------------------------------------------

// A run that gave no figure, and why.
std::optional<double> failed(std::string& why, std::string reason) {
    why = std::move(reason);
    return std::nullopt;
}

struct Bench {
    VirtualDisplay& display;
    const Terminals& terminals;
    Grid grid;
};

// Whether the screen shows the end mark: a bar of one colour 150 pixels long in the top band,
// and nothing but the background across the middle of the window.
bool shows_end_mark(const Pixels& top, const Pixels& middle) {
    const std::uint32_t background = middle.at(middle.width / 2, middle.height / 2);
    for (int y = 0; y < middle.height; ++y)
        for (int x = middle.width / 5; x < middle.width * 4 / 5; ++x)
            if (middle.at(x, y) != background) return false;
    for (int y = 0; y < top.height; ++y) {
        int run = 0;
        for (int x = 1; x < top.width; ++x) {
            const std::uint32_t c = top.at(x, y);
            run = c == top.at(x - 1, y) && colour_distance(c, background) > 96 ? run + 1 : 0;
            if (run >= 150) return true;
        }
    }
    return false;
}

std::optional<double> first_byte_to_last_frame(Bench& b, const std::string& who, const Stream& s, std::string& why) {
    const fs::path stamp = b.terminals.home() / ("stamp-" + who);
    std::error_code ec;
    fs::remove(stamp, ec);
    std::optional<Clock::time_point> end;
    if (who == pty_name) {
        PtyRun run({QUILL_FLOOD_FEED, s.file.string(), stamp.string()}, b.grid);
        if (!run.started()) return failed(why, "cannot start");
        end = run.read_until(quill::bench::end_mark);
        if (!end) return failed(why, "the feed did not finish");
    } else {
        const Launch l = b.terminals.launch(who,
                                            "exec " + shell_quoted(QUILL_FLOOD_FEED) + " " +
                                                shell_quoted(s.file.string()) + " " + shell_quoted(stamp.string()),
                                            b.grid);
        if (!b.display.wait_for_no_window(Clock::now() + run_limit)) return failed(why, "the last window stayed");
        const auto deadline = Clock::now() + run_limit;
        Child child(l.argv, l.env);
        if (!child.started()) return failed(why, "cannot start");
        auto window = b.display.wait_for_window(deadline);
        if (!window) return failed(why, "no window");
        const std::string label = "throughput-" + s.name + "-" + grid_name(b.grid) + "-" + who;
        Watch watch(b.display, *window, label);
        while (!end && Clock::now() < deadline) {
            std::this_thread::sleep_for(mark_poll);
            auto area = b.display.area_of(*window);
            if (!area) continue;
            auto top = watch.band(0, top_band_height);
            if (!top) continue;
            // The top band's pixels are copied out: the next capture reuses the image.
            std::vector<std::uint32_t> top_copy;
            for (int y = 0; y < top->height; ++y)
                for (int x = 0; x < top->width; ++x) top_copy.push_back(top->at(x, y));
            const Pixels top_pixels{top_copy.data(), top->width, top->height, top->width};
            auto middle = watch.band(area->height / 2, top_band_height);
            if (middle && shows_end_mark(top_pixels, *middle)) {
                end = Clock::now();
                keep_shot(top_pixels, label + "-end");
            }
        }
        if (!end) return failed(why, "the end mark did not show within " + std::to_string(run_limit.count()) + " s");
    }
    auto first = read_stamp(stamp);
    if (!first) return failed(why, "the feed noted no start");
    return megabytes(s.file) / std::chrono::duration<double>(*end - *first).count();
}

std::optional<double> start_to_exit(Bench& b, const std::string& who, const Stream& s, std::string& why) {
    const auto start = Clock::now();
    std::optional<Clock::time_point> end;
    if (who == pty_name) {
        PtyRun run({"cat", s.file.string()}, b.grid);
        if (!run.started()) return failed(why, "cannot start");
        end = run.read_until({});
        if (!end) return failed(why, "cat failed");
    } else {
        const Launch l = b.terminals.launch(who, "exec cat " + shell_quoted(s.file.string()), b.grid);
        Child child(l.argv, l.env);
        if (!child.started()) return failed(why, "cannot start");
        auto status = child.wait_until(start + run_limit);
        end = Clock::now();
        if (!status) return failed(why, "did not exit within " + std::to_string(run_limit.count()) + " s");
        if (*status != 0) return failed(why, describe_status(*status));
    }
    return megabytes(s.file) / std::chrono::duration<double>(*end - start).count();
}

// The floods of `streams` at the grid, each stream in its own rounds; their briefs for the
// summary.
std::vector<std::string> floods(Bench& b, const std::vector<Stream>& streams, const std::vector<std::string>& who,
                                int rounds) {
    std::vector<std::string> briefs;
    for (const Stream& s : streams) {
        const std::string title =
            "window throughput " + s.name + " " + std::to_string(file_size >> 20) + " MiB, " + grid_name(b.grid) + ", ";
        Measure excluded(title + "first byte to last frame", "MB/s", Better::higher, who, pty_name);
        Measure whole(title + "start to exit", "MB/s", Better::higher, who, pty_name);
        for (const auto& w : who) {
            if (auto why = w == pty_name ? std::string() : b.terminals.missing(w); !why.empty()) {
                excluded.fail(w, why);
                whole.fail(w, why);
            }
        }
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t k = 0; k < who.size(); ++k) {
                const std::string& w = who[(k + static_cast<std::size_t>(round)) % who.size()];
                std::string why;
                if (!excluded.failed(w)) {
                    if (auto v = first_byte_to_last_frame(b, w, s, why))
                        excluded.add(w, round, *v);
                    else
                        excluded.fail(w, why);
                }
                if (!whole.failed(w)) {
                    if (auto v = start_to_exit(b, w, s, why))
                        whole.add(w, round, *v);
                    else
                        whole.fail(w, why);
                }
            }
        }
        std::printf("%s\n%s\n", excluded.line().c_str(), whole.line().c_str());
        std::fflush(stdout);
        briefs.push_back(excluded.brief(s.name));
    }
    return briefs;
}

// The idle windows at the grid, and quill's card when asked for; their briefs for the summary.
std::vector<std::string> idle_windows(Bench& b, const std::vector<std::string>& who, bool with_card) {
    std::vector<std::string> names;
    for (const auto& w : who)
        if (w != pty_name) names.push_back(w);
    const std::string size = grid_name(b.grid);
    Measure cpu("window idle, CPU over 10 s, " + size, "% of a core", Better::lower, names);
    Measure rss("window idle, resident memory, " + size, "MiB", Better::lower, names);
    for (const auto& w : names) {
        if (auto why = b.terminals.missing(w); !why.empty()) {
            cpu.fail(w, why);
            rss.fail(w, why);
            continue;
        }
        idle_window(b.display, b.terminals, w, b.grid, cpu, rss);
    }
    std::printf("%s\n%s\n", cpu.line().c_str(), rss.line().c_str());
    std::vector<std::string> briefs = {cpu.brief("idle CPU"), rss.brief("idle memory")};
    if (with_card) {
        Measure card("window on the card of an interrupted session with its spinner, CPU over 10 s, " + size,
                     "% of a core", Better::lower, {"quill"});
        card_window(b.display, b.terminals, b.grid, card);
        std::printf("%s\n", card.line().c_str());
        briefs.push_back(card.brief("card CPU"));
    }
    std::fflush(stdout);
    return briefs;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    bool with_idle = true, with_card = true, with_floods = true;
    std::set<std::string> only;
    const char* sizes = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc)
            file_size = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i]))) << 20;
        if (std::strcmp(argv[i], "--no-idle") == 0) with_idle = false;
        if (std::strcmp(argv[i], "--no-card") == 0) with_card = false;
        if (std::strcmp(argv[i], "--no-floods") == 0) with_floods = false;
        if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) sizes = argv[++i];
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            const std::string list = argv[++i];
            for (std::size_t at = 0; at <= list.size();) {
                const auto end = std::min(list.find(',', at), list.size());
                only.insert(list.substr(at, end - at));
                at = end + 1;
            }
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    const auto grids = grids_asked(sizes);
    if (!grids) {
        setup_failed("window throughput", grids.error());
        return 1;
    }

    // A virtual display, the private home and the files in it.
    VirtualDisplay display(screen_for(*grids));
    if (setup_failed("window throughput", display.failure())) return 1;
    Terminals terminals(display.name(), *grids);
    if (setup_failed("window throughput", terminals.failure())) return 1;
    std::vector<std::string> who = {pty_name};
    for (const auto& name : terminals.names()) who.push_back(name);
    std::erase_if(who, [&](const std::string& w) { return !only.empty() && !only.contains(w); });
    std::vector<Stream> streams;
    if (with_floods) {
        streams = {{"lines", text_lines, {}}, {"sgr", sgr_words, {}}, {"utf8", utf8_lines, {}}};
        for (Stream& s : streams) {
            s.file = terminals.home() / (s.name + ".txt");
            if (!write_file(s.file, s.make())) {
                std::fprintf(stderr, "window throughput: cannot write %s\n", s.file.c_str());
                return 1;
            }
        }
    }

    for (const Grid& grid : *grids) {
        Bench b{display, terminals, grid};
        std::vector<std::string> summary = floods(b, streams, who, rounds);
        if (with_idle) {
            const bool card = with_card && std::find(who.begin(), who.end(), "quill") != who.end();
            for (auto& brief : idle_windows(b, who, card)) summary.push_back(std::move(brief));
        }
        print_summary("window_throughput", grid_name(grid), summary);
    }
    return 0;
}
