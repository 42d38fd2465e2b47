/*
 * Builds a text snapshot of the controller's screen state and, when it differs from the last one
 * written, writes it aside and renames it onto the path the environment names.
 */
#include "shell/ui/screen_dump.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/app/shell_controller.hpp"
#include "text/utf8.hpp"

namespace quill::shell {

namespace {

std::string dump_text(const ShellController& controller) {
    // The state number is the variant's index, so it follows the order of the state type's
    // alternatives.
    std::string out = "state " + std::to_string(controller.state.index()) + "\nquestion " +
                      (controller.pending_question ? "1" : "0") + "\ngrid " + std::to_string(controller.screen.cols) +
                      "x" + std::to_string(controller.screen.rows) + "\n";
    for (std::size_t r = 0; r < controller.screen.rows; ++r) {
        std::string row;
        for (const auto& cell : controller.screen.grid.at(r)) {
            // A cell holding 0 prints as a space; the trailing spaces are then trimmed, so a blank
            // row comes out as an empty line.
            text::append_utf8(row, cell.ch == 0 ? U' ' : static_cast<char32_t>(cell.ch));
        }
        while (!row.empty() && row.back() == ' ') row.pop_back();
        out += row;
        out += '\n';
    }
    out += "form " + controller.form.server + "\t" + controller.form.username + "\n";
    return out;
}

}  // namespace

void dump_screen_for_tests(const ShellController& controller) {
    // Read once per process, so a later change to the environment is not seen.
    static const char* const path = std::getenv("QUILL_TEST_SCREEN_DUMP");
    if (path == nullptr || *path == '\0') return;
    static std::string last;
    std::string text = dump_text(controller);
    if (text == last) return;
    // Written aside and renamed, so a reader never sees half a dump.
    const std::string aside = std::string(path) + ".tmp";
    if (std::FILE* f = std::fopen(aside.c_str(), "wb")) {
        const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // last changes only after a complete write and rename, so a failed attempt is tried again
        // on the next call.
        if (std::fclose(f) == 0 && ok && std::rename(aside.c_str(), path) == 0) last = std::move(text);
    }
}

}  // namespace quill::shell
