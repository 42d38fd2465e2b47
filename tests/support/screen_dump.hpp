#pragma once
// The window tests' reader of the program's screen dump (QUILL_TEST_SCREEN_DUMP): its state, an
// open trust question, the grid, the screen's text and what the login form holds.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quill::test {

struct ScreenDump {
    int state = -1;
    bool question = false;
    int cols = 0, rows = 0;
    std::vector<std::string> lines;
    // What the login form holds.
    std::string form_server, form_user;

    bool shows(const std::string& text) const {
        for (const auto& l : lines) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

// The dump as the file holds it now; a state of -1 while there is none.
inline ScreenDump read_screen_dump(const std::filesystem::path& file) {
    ScreenDump d;
    std::ifstream in(file);
    std::string word;
    if (!(in >> word >> d.state >> word >> d.question >> word)) return ScreenDump{};
    std::string grid;
    in >> grid;
    std::sscanf(grid.c_str(), "%dx%d", &d.cols, &d.rows);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) d.lines.push_back(line);
    if (!d.lines.empty() && d.lines.back().starts_with("form ")) {
        const std::string form = d.lines.back().substr(5);
        const auto tab = form.find('\t');
        d.form_server = form.substr(0, tab);
        if (tab != std::string::npos) d.form_user = form.substr(tab + 1);
    }
    return d;
}

}  // namespace quill::test
