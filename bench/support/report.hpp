#pragma once
// One measure of the window benchmarks: every terminal's figures by round, printed as one line
// with each one's minimum and median, quill's ratio to the best peer and to the limit. A ratio is
// quill's figure over the other's, taken within each round (so a change in the machine's load
// hits both alike) and then the median of the rounds.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quill::bench {

enum class Better { lower, higher };

class Measure {
public:
    // `who` are the entries in the order they are printed; `limit` names the one that is the
    // bound no terminal can beat (none when empty).
    Measure(std::string title, std::string unit, Better better, const std::vector<std::string>& who,
            std::string limit = {});

    void add(const std::string& who, int round, double value);
    // The entry has no figure, for this reason (the first reason is kept).
    void fail(const std::string& who, const std::string& why);
    bool failed(const std::string& who) const;

    // The line: "TITLE (UNIT, N rounds): quill min A median B | xterm ... | to best peer (NAME) R | to limit R".
    std::string line() const;
    // The medians in short, for a summary: "LABEL quill A UNIT, xterm B, alacritty C (quill/NAME R)",
    // R being quill's ratio to the best peer; then to quill-before when it ran.
    std::string brief(const std::string& label) const;

private:
    struct Entry {
        std::string who;
        std::map<int, std::vector<double>> rounds;
        std::string failure;
    };
    Entry& entry(const std::string& who);
    const Entry* find(const std::string& who) const;
    std::optional<double> ratio(const Entry& quill, const Entry& other) const;
    // The peer with the best median (not quill, its earlier build or the limit), if any has one.
    const Entry* best_peer() const;
    bool is_peer(const Entry& e) const;

    std::string title_;
    std::string unit_;
    Better better_;
    std::string limit_;
    std::vector<Entry> entries_;
};

double median(std::vector<double> values);

// One benchmark's summary at one grid, the `parts` (briefs of its measures) joined by "; ", as
// "summary: BENCH COLSxROWS: PART; PART". scripts/bench gathers these lines at the end of a run.
void print_summary(const std::string& bench, const std::string& grid, const std::vector<std::string>& parts);

// Whether a set-up step (the display, the terminals) failed: its `failure` is not empty, and is
// then printed on standard error as "BENCH: failure".
bool setup_failed(const char* bench, const std::string& failure);

}  // namespace quill::bench
