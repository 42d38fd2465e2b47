/*
 * Polls screenshots of bands of a terminal's window and compares them by pixel to tell when the
 * prompt appears, when a band holds still and when it changes. Every wait loops until its
 * deadline, captures through band(), and records the clock before keep_shot writes anything, so
 * saving a shot never adds to a measured moment. wait_until_still yields the Still copy that
 * wait_for_change then compares against.
 */
#include "support/watch.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unordered_map>

namespace quill::bench {

namespace {

// Between two screenshots: fine enough for a latency of a few milliseconds, coarse enough to
// leave the display server to the terminal.
constexpr auto poll_interval = std::chrono::microseconds(250);
// A pixel counts as ink when its colour_distance from the band's dominant colour is greater than
// this.
constexpr int ink_distance = 96;

}  // namespace

// Counts exact colours at every third pixel in both directions (about one in nine pixels); an
// empty band gives 0.
std::uint32_t dominant_colour(const Pixels& p) {
    std::unordered_map<std::uint32_t, int> counts;
    for (int y = 0; y < p.height; y += 3)
        for (int x = 0; x < p.width; x += 3) ++counts[p.at(x, y)];
    std::uint32_t best = 0;
    int best_count = -1;
    // With equal counts, the colour met first in the map's iteration wins, because only a strictly
    // greater count replaces it.
    for (const auto& [colour, n] : counts) {
        if (n > best_count) {
            best = colour;
            best_count = n;
        }
    }
    return best;
}

// Counts ink over every row in columns 64 to 149; a band 64 pixels wide or narrower has no such
// columns and never shows the prompt.
bool shows_prompt(const Pixels& top_band) {
    const std::uint32_t background = dominant_colour(top_band);
    int ink = 0;
    for (int y = 0; y < top_band.height; ++y)
        for (int x = 64; x < std::min(150, top_band.width); ++x)
            if (colour_distance(top_band.at(x, y), background) > ink_distance) ++ink;
    return ink >= 40;
}

bool Still::same(const Pixels& p) const {
    // A size change counts as a difference, so wait_until_still restarts its quiet time and
    // wait_for_change reports a change.
    if (p.width != width || p.height != height) return false;
    for (int y = 0; y < height; ++y) {
        // Reads through the stride and compares only the low 24 bits of each captured pixel with
        // the packed copy.
        const std::uint32_t* row = p.data + static_cast<std::ptrdiff_t>(y) * p.stride;
        for (int x = 0; x < width; ++x)
            if ((row[x] & 0xffffffu) != pixels[static_cast<std::size_t>(y) * width + x]) return false;
    }
    return true;
}

namespace {

// Packs the band into width times height contiguous values, dropping any stride padding, the
// layout that same() indexes.
Still copy_of(const Pixels& p) {
    Still s{{}, p.width, p.height};
    s.pixels.reserve(static_cast<std::size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) s.pixels.push_back(p.at(x, y));
    return s;
}

}  // namespace

void keep_shot(const Pixels& p, const std::string& label) {
    const char* dir = std::getenv("QUILL_BENCH_SHOTS");
    if (dir == nullptr || *dir == '\0') return;
    // Writes a binary PPM, taking red, green and blue from bits 16 to 23, 8 to 15 and 0 to 7.
    std::ofstream out(std::string(dir) + "/" + label + ".ppm", std::ios::binary);
    out << "P6\n" << p.width << " " << p.height << "\n255\n";
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t c = p.at(x, y);
            const char rgb[3] = {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
            out.write(rgb, 3);
        }
    }
}

std::optional<Pixels> Watch::band(int top, int height) {
    auto area = display_.area_of(window_);
    // Nothing when the window's area is unknown or shorter than top plus height; the rectangle is
    // placed relative to the window on the screen.
    if (!area || area->height < top + height) return std::nullopt;
    return display_.capture(Rect{area->x, area->y + top, area->width, height});
}

void Watch::keep_window(const std::string& suffix) {
    const char* dir = std::getenv("QUILL_BENCH_SHOTS");
    if (dir == nullptr || *dir == '\0') return;
    auto area = display_.area_of(window_);
    if (!area) return;
    if (auto whole = display_.capture(*area)) keep_shot(*whole, label_ + "-" + suffix);
}

std::optional<Clock::time_point> Watch::wait_for_prompt(Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        if (auto top = band(0, top_band_height); top && shows_prompt(*top)) {
            const auto seen = Clock::now();
            keep_shot(*top, label_ + "-prompt");
            return seen;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    return std::nullopt;
}

std::optional<Still> Watch::wait_until_still(std::chrono::milliseconds quiet, Clock::time_point deadline, int band_top,
                                             int height) {
    std::optional<Still> last;
    auto since = Clock::now();
    // Any difference restarts the quiet time; a failed capture neither restarts nor ends it.
    while (Clock::now() < deadline) {
        auto shot = band(band_top, height);
        if (shot) {
            if (!last || !last->same(*shot)) {
                last = copy_of(*shot);
                since = Clock::now();
            } else if (Clock::now() - since >= quiet) {
                return last;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

std::optional<Clock::time_point> Watch::wait_for_change(const Still& before, Clock::time_point deadline, int band_top,
                                                        int height) {
    while (Clock::now() < deadline) {
        auto shot = band(band_top, height);
        if (shot && !before.same(*shot)) {
            const auto seen = Clock::now();
            keep_shot(*shot, label_ + "-change");
            return seen;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    return std::nullopt;
}

}  // namespace quill::bench
