#include "support/report.hpp"

#include "support/terminals.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace quill::bench {

namespace {

std::vector<double> all_values(const std::map<int, std::vector<double>>& rounds) {
    std::vector<double> out;
    for (const auto& [round, values] : rounds) out.insert(out.end(), values.begin(), values.end());
    return out;
}

// Three significant digits at least, no more than one decimal above 100.
std::string number(double v) {
    char text[32];
    const double a = std::fabs(v);
    std::snprintf(text, sizeof text, a >= 100 ? "%.0f" : a >= 10 ? "%.1f" : a >= 1 ? "%.2f" : "%.3f", v);
    return text;
}

}  // namespace

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Measure::Measure(std::string title, std::string unit, Better better, const std::vector<std::string>& who,
                 std::string limit)
    : title_(std::move(title)), unit_(std::move(unit)), better_(better), limit_(std::move(limit)) {
    for (const auto& w : who) entry(w);
}

Measure::Entry& Measure::entry(const std::string& who) {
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

std::optional<double> Measure::ratio(const Entry& quill, const Entry& other) const {
    std::vector<double> ratios;
    for (const auto& [round, values] : quill.rounds) {
        auto it = other.rounds.find(round);
        if (it == other.rounds.end() || values.empty() || it->second.empty()) continue;
        const double theirs = median(it->second);
        if (theirs > 0) ratios.push_back(median(values) / theirs);
    }
    if (ratios.empty()) return std::nullopt;
    return median(ratios);
}

std::string Measure::line() const {
    std::set<int> rounds;
    for (const auto& e : entries_)
        for (const auto& [round, values] : e.rounds) rounds.insert(round);
    std::string out = title_ + " (" + unit_ + ", " + std::to_string(rounds.size()) + " rounds):";
    const Entry* best_peer = nullptr;
    double best_median = 0;
    bool first = true;
    for (const auto& e : entries_) {
        out += first ? " " : " | ";
        first = false;
        out += e.who == limit_ ? e.who + " (limit)" : e.who;
        const std::vector<double> values = all_values(e.rounds);
        if (values.empty()) {
            out += " n/a" + (e.failure.empty() ? std::string() : " (" + e.failure + ")");
            continue;
        }
        const double lowest = *std::min_element(values.begin(), values.end());
        const double highest = *std::max_element(values.begin(), values.end());
        const double m = median(values);
        out += better_ == Better::lower ? " min " + number(lowest) : " max " + number(highest);
        out += " median " + number(m);
        if (!e.failure.empty()) out += " (then " + e.failure + ")";
        if (e.who == "quill" || e.who == limit_ || e.who == baseline_name) continue;
        if (best_peer == nullptr || (better_ == Better::lower ? m < best_median : m > best_median)) {
            best_peer = &e;
            best_median = m;
        }
    }
    const Entry* quill = find("quill");
    auto append_ratio = [&](const std::string& label, const Entry* other) {
        std::optional<double> r;
        if (quill != nullptr && other != nullptr) r = ratio(*quill, *other);
        out += " | " + label + (r ? " " + number(*r) : std::string(" n/a"));
    };
    const bool has_peers = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.who != "quill" && e.who != limit_ && e.who != baseline_name;
    });
    if (has_peers) {
        append_ratio(best_peer != nullptr ? "quill to best peer (" + best_peer->who + ")" : "quill to best peer",
                     best_peer);
    }
    if (!limit_.empty()) append_ratio("quill to limit", find(limit_));
    if (const Entry* before = find(baseline_name)) append_ratio(std::string("quill to ") + baseline_name, before);
    return out;
}

bool setup_failed(const char* bench, const std::string& failure) {
    if (failure.empty()) return false;
    std::fprintf(stderr, "%s: %s\n", bench, failure.c_str());
    return true;
}

}  // namespace quill::bench
