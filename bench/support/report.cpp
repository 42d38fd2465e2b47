/*
 * Gathers each terminal's figures by round into a Measure and turns them into printed text. add
 * files a value under its entry and round, and makes the entry on first use. line and brief pool
 * all rounds for the extremes and the median, choose the best peer by that pooled median and work
 * out quill's ratios round by round. print_summary and setup_failed write finished text to
 * standard output or standard error.
 */
#include "support/report.hpp"

#include "support/terminals.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace quill::bench {

namespace {

// The values of all rounds are joined in ascending round order, so pooled figures ignore where one
// round ends.
std::vector<double> all_values(const std::map<int, std::vector<double>>& rounds) {
    std::vector<double> out;
    for (const auto& [round, values] : rounds) out.insert(out.end(), values.begin(), values.end());
    return out;
}

// Three significant digits at least, no more than one decimal above 100.
std::string number(double v) {
    char text[32];
    const double a = std::fabs(v);
    // The magnitude picks the format: 456.7 prints as 457, 45.67 as 45.7, 4.567 as 4.57 and 0.4567
    // as 0.457; negatives format like positives.
    std::snprintf(text, sizeof text, a >= 100 ? "%.0f" : a >= 10 ? "%.1f" : a >= 1 ? "%.2f" : "%.3f", v);
    return text;
}

}  // namespace

double median(std::vector<double> v) {
    // An empty list gives 0, and every caller in this file checks for values first.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // An odd count gives the middle value and an even count the mean of the two middle ones: {4,
    // 1, 3, 2} sorts to 1 2 3 4 and gives 2.5.
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Measure::Measure(std::string title, std::string unit, Better better, const std::vector<std::string>& who,
                 std::string limit)
    : title_(std::move(title)), unit_(std::move(unit)), better_(better), limit_(std::move(limit)) {
    // Making the entries up front fixes their order even for a terminal that never adds a figure;
    // names first seen later go after them.
    for (const auto& w : who) entry(w);
}

Measure::Entry& Measure::entry(const std::string& who) {
    // A name not yet present is appended, so add and fail never drop a figure or a reason given
    // for an unknown name.
    for (auto& e : entries_)
        if (e.who == who) return e;
    entries_.push_back(Entry{who, {}, {}});
    return entries_.back();
}

const Measure::Entry* Measure::find(const std::string& who) const {
    for (const auto& e : entries_)
        if (e.who == who) return &e;
    return nullptr;
}

void Measure::add(const std::string& who, int round, double value) { entry(who).rounds[round].push_back(value); }

void Measure::fail(const std::string& who, const std::string& why) {
    Entry& e = entry(who);
    if (e.failure.empty()) e.failure = why;
}

bool Measure::failed(const std::string& who) const {
    const Entry* e = find(who);
    return e != nullptr && !e->failure.empty();
}

// Quill's rounds are paired with the other's by round number, and rounds either side lacks are
// skipped; each pair gives a ratio of medians, and the result is the median of those. Quill
// medians 10 and 12 against 20 and 20 give 0.5 and 0.6, so the ratio is 0.55.
std::optional<double> Measure::ratio(const Entry& quill, const Entry& other) const {
    std::vector<double> ratios;
    for (const auto& [round, values] : quill.rounds) {
        auto it = other.rounds.find(round);
        if (it == other.rounds.end() || values.empty() || it->second.empty()) continue;
        const double theirs = median(it->second);
        // A round where the other's median is zero or below is left out, so there is no division
        // by zero and no sign flip.
        if (theirs > 0) ratios.push_back(median(values) / theirs);
    }
    if (ratios.empty()) return std::nullopt;
    return median(ratios);
}

// The limit and the earlier build are measured but never compete as best peer.
bool Measure::is_peer(const Entry& e) const { return e.who != "quill" && e.who != limit_ && e.who != baseline_name; }

const Measure::Entry* Measure::best_peer() const {
    const Entry* best = nullptr;
    double best_median = 0;
    for (const auto& e : entries_) {
        const std::vector<double> values = all_values(e.rounds);
        if (!is_peer(e) || values.empty()) continue;
        const double m = median(values);
        // The lowest median wins when lower is better and the highest otherwise; on a tie, the
        // entry met first stays.
        if (best == nullptr || (better_ == Better::lower ? m < best_median : m > best_median)) {
            best = &e;
            best_median = m;
        }
    }
    return best;
}

std::string Measure::line() const {
    // Distinct round numbers are counted over all entries, so a round that only one terminal
    // reached still counts.
    std::set<int> rounds;
    for (const auto& e : entries_)
        for (const auto& [round, values] : e.rounds) rounds.insert(round);
    std::string out = title_ + " (" + unit_ + ", " + std::to_string(rounds.size()) + " rounds):";
    bool first = true;
    for (const auto& e : entries_) {
        out += first ? " " : " | ";
        first = false;
        out += e.who == limit_ ? e.who + " (limit)" : e.who;
        const std::vector<double> values = all_values(e.rounds);
        if (values.empty()) {
            // An entry with no figures prints n/a, followed by its failure reason when it has one.
            out += " n/a" + (e.failure.empty() ? std::string() : " (" + e.failure + ")");
            continue;
        }
        const double lowest = *std::min_element(values.begin(), values.end());
        const double highest = *std::max_element(values.begin(), values.end());
        // Only the extreme on the better side is shown: the minimum when lower is better, the
        // maximum otherwise.
        out += better_ == Better::lower ? " min " + number(lowest) : " max " + number(highest);
        out += " median " + number(median(values));
        if (!e.failure.empty()) out += " (then " + e.failure + ")";
    }
    const Entry* quill = find("quill");
    const Entry* best = best_peer();
    auto append_ratio = [&](const std::string& label, const Entry* other) {
        std::optional<double> r;
        if (quill != nullptr && other != nullptr) r = ratio(*quill, *other);
        out += " | " + label + (r ? " " + number(*r) : std::string(" n/a"));
    };
    // The best-peer ratio is printed whenever a peer entry exists, even one without figures; it
    // reads n/a in that case, with no name in the label.
    const bool has_peers = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return is_peer(e); });
    if (has_peers)
        append_ratio(best != nullptr ? "quill to best peer (" + best->who + ")" : "quill to best peer", best);
    if (!limit_.empty()) append_ratio("quill to limit", find(limit_));
    // The earlier build's ratio appears only when the constructor or add created its entry.
    if (const Entry* before = find(baseline_name)) append_ratio(std::string("quill to ") + baseline_name, before);
    return out;
}

std::string Measure::brief(const std::string& label) const {
    std::string out = label;
    bool first = true;
    for (const auto& e : entries_) {
        // The limit is left out of the short form, which gives no ratio to it.
        if (e.who == limit_) continue;
        const std::vector<double> values = all_values(e.rounds);
        out += (first ? " " : ", ") + e.who + " " + (values.empty() ? std::string("n/a") : number(median(values)));
        // The unit follows only the first figure printed.
        if (first) out += " " + unit_;
        first = false;
    }
    const Entry* quill = find("quill");
    std::vector<std::string> ratios;
    // At most two ratios are given, to the best peer and to the earlier build, each only when the
    // two share a round in which the other's median is positive.
    for (const Entry* other : {best_peer(), find(baseline_name)}) {
        if (quill == nullptr || other == nullptr) continue;
        if (auto r = ratio(*quill, *other)) ratios.push_back("quill/" + other->who + " " + number(*r));
    }
    for (std::size_t i = 0; i < ratios.size(); ++i) out += (i == 0 ? " (" : ", ") + ratios[i];
    if (!ratios.empty()) out += ")";
    return out;
}

void print_summary(const std::string& bench, const std::string& grid, const std::vector<std::string>& parts) {
    std::string out = "summary: " + bench + " " + grid + ":";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? " " : "; ") + parts[i];
    std::printf("%s\n", out.c_str());
    // The line is flushed at once, because standard output may be a buffered pipe that another
    // program reads.
    std::fflush(stdout);
}

bool setup_failed(const char* bench, const std::string& failure) {
    if (failure.empty()) return false;
    std::fprintf(stderr, "%s: %s\n", bench, failure.c_str());
    return true;
}

}  // namespace quill::bench
