#pragma once
// The command line: information options that print and end the program, and --kiosk.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "shell/app/version.hpp"

namespace quill::shell {

// The options part of the help, also shown after an unknown option.
extern const std::string_view options_text;

// What the command line asks for: either go on (with the final kiosk flag) or end the program
// with `status` after printing `out` to standard output and `err` to standard error.
struct OptionsOutcome {
    bool proceed = true;
    bool kiosk = false;
    int status = 0;
    std::string out;
    std::string err;
};

// What the options may print or write, apart from the configuration.
struct BakedTexts {
    std::string_view config;
    std::string_view meta;
    std::span<const unsigned char> icon;
};

// Examines `args` (without the program name) left to right. --write-icon writes its file here.
OptionsOutcome handle_options(const std::vector<std::string>& args, const config::Config& config,
                              const BakedTexts& baked);

std::string version_line(const config::App& app);

}  // namespace quill::shell
