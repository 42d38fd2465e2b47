/*
 * Resolves a program name to a file to run under configurable path rules. find_program tries the
 * name beside the running executable first. A name of fewer than two components then goes through
 * each PATH entry, with the rules' extensions. Any other name is tried as given. PathRules
 * supplies the list splitting, component counting and file tests each step calls, and
 * LookupContext supplies the inputs and the base folder.
 */
#include "session/local/program_lookup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace quill::session::local {

namespace fs = std::filesystem;

namespace {

fs::path absolute_in(const fs::path& path, const fs::path& base) {
    // An empty base leaves a relative path relative.
    return path.is_absolute() || base.empty() ? path : base / path;
}

bool same_file(const fs::path& a, const fs::path& b) {
    // The lexical comparison catches equal spellings without touching the filesystem. equivalent
    // then resolves links, and any error, such as a missing file, counts as different.
    if (a.lexically_normal() == b.lexically_normal()) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

PathRules PathRules::linux_rules() { return PathRules{}; }

PathRules PathRules::windows_rules() {
    PathRules rules;
    rules.list_separator = ';';
    rules.quoted_entries = true;
    rules.component_separators = "/\\";
    rules.extensions = {"exe", "com", "bat", "cmd"};
    rules.regular_files_only = false;
    rules.executable_only = false;
    return rules;
}

std::vector<std::string> PathRules::split_path_list(std::string_view list) const {
    // Starting with one empty entry means an empty list yields one empty entry, and "a::b:" yields
    // "a", "", "b", "". With Windows rules, quotes toggle protection, so "\"c;d\";e" yields "c;d"
    // and "e".
    std::vector<std::string> entries(1);
    bool quoted = false;
    for (char c : list) {
        if (quoted_entries && c == '"') {
            quoted = !quoted;
        } else if (c == list_separator && !quoted) {
            entries.emplace_back();
        } else {
            entries.back() += c;
        }
    }
    return entries;
}

std::size_t PathRules::component_count(std::string_view program) const {
    std::size_t count = 0;
    std::string_view rest = program;
    // Drive prefixes are recognised only when backslash is a separator, as in the Windows rules;
    // "C:x" then counts 2.
    bool windows_like = component_separators.find('\\') != std::string_view::npos;
    if (windows_like && rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        ++count;  // drive prefix
        rest.remove_prefix(2);
    }
    auto is_separator = [&](char c) { return component_separators.find(c) != std::string_view::npos; };
    if (!rest.empty() && is_separator(rest.front())) ++count;  // root
    // first holds only until the first nonempty piece, and only without a root or drive, so a
    // leading "." counts while inner ones do not. "./a" counts 2, "a/./b" counts 2 and "/usr/bin"
    // counts 3.
    bool first = count == 0;
    std::size_t start = 0;
    // Running i up to size treats the end as a final separator so the last piece is counted; empty
    // pieces from repeated or leading separators are skipped.
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !is_separator(rest[i])) continue;
        std::string_view piece = rest.substr(start, i - start);
        if (!piece.empty() && (piece != "." || first)) ++count;
        if (!piece.empty()) first = false;
        start = i + 1;
    }
    return count;
}

bool PathRules::names_file(const fs::path& path) const {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec) return false;
    // A status error, for example a missing file, gives false above. status follows links, so a
    // link to a regular file passes here.
    if (regular_files_only) return fs::is_regular_file(status);
    return fs::exists(status) && !fs::is_directory(status);
}

bool PathRules::names_runnable_file(const fs::path& path) const {
    if (!names_file(path)) return false;
    // Checked with the effective ids, which are the ones that starting it is checked with.
    return !executable_only || ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

LookupContext LookupContext::of_this_process() {
    LookupContext context;
    std::error_code ec;
    // A failed read or a relative result leaves executable unset, which skips the
    // beside-the-executable step in find_program.
    auto self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && self.is_absolute()) context.executable = self;
    // Without PATH, path_variable stays empty and a bare name is found only beside the executable.
    if (const char* path = std::getenv("PATH")) context.path_variable = path;
    auto cwd = fs::current_path(ec);
    if (!ec) context.current_dir = cwd;
    return context;
}

std::optional<fs::path> find_program(std::string_view program, const LookupContext& context, const PathRules& rules) {
    if (program.find('\0') != std::string_view::npos) return std::nullopt;  // no file has such a name
    const fs::path name(program);

    // Next to the running executable, but never the executable itself.
    if (context.executable) {
        fs::path beside = absolute_in(context.executable->parent_path() / name, context.current_dir);
        if (rules.names_runnable_file(beside) && !same_file(beside, *context.executable)) return beside;
    }

    // A bare name: the PATH folders in order.
    if (rules.component_count(program) < 2) {
        if (!context.path_variable) return std::nullopt;
        for (const auto& entry : rules.split_path_list(*context.path_variable)) {
            // An empty PATH entry leaves just the name, which is then made absolute against
            // current_dir.
            fs::path candidate = absolute_in(fs::path(entry) / name, context.current_dir);
            if (rules.names_runnable_file(candidate)) return candidate;
            for (const auto& extension : rules.extensions) {
                fs::path with_extension = candidate;
                // replace_extension swaps any extension already present, so "tool.sh" is tried as
                // "tool.exe", not "tool.sh.exe". The Linux rules list no extensions, so this loop
                // does nothing there.
                with_extension.replace_extension(extension);
                if (rules.names_runnable_file(with_extension)) return with_extension;
            }
        }
        return std::nullopt;
    }

    // A path of several components: itself.
    fs::path itself = absolute_in(name, context.current_dir);
    // A name given as a path is tried only as written, with no extensions added.
    if (rules.names_file(itself)) return itself;
    return std::nullopt;
}

}  // namespace quill::session::local
