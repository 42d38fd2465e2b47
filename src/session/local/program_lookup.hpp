#pragma once
// Finding the local program: next to the running executable first, then (for a bare name) in
// the PATH folders, else the given path itself. The search is written once over a set of path
// rules; the product uses the Linux rules, the Windows rules are kept beside them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::session::local {

struct PathRules {
    char list_separator = ':';                 // between PATH entries
    bool quoted_entries = false;               // double quotes protect separators and are removed
    std::string_view component_separators = "/";
    std::vector<std::string> extensions;       // tried after the plain name, replacing its own
    bool regular_files_only = true;            // else any existing entry that is no folder
    // A search (beside the executable, in PATH) takes only files this process may execute, as
    // the system's own search does: one without the execute bit would hide a runnable one
    // further on and then fail to start. A path given as the program is taken as it is, so
    // starting it says why it cannot run.
    bool executable_only = true;

    static PathRules linux_rules();
    static PathRules windows_rules();

    // PATH split into its entries; an empty entry stays empty (it means the current folder).
    std::vector<std::string> split_path_list(std::string_view list) const;
    // Number of components of `program` (root and drive count as one each; inner "." do not).
    std::size_t component_count(std::string_view program) const;
    // Whether `path` names a file under these rules.
    bool names_file(const std::filesystem::path& path) const;
    // Whether a search takes `path`: it names a file this process may run under these rules.
    bool names_runnable_file(const std::filesystem::path& path) const;
};

// What the search looks at besides the program's name.
struct LookupContext {
    std::optional<std::filesystem::path> executable;  // the running executable, when known
    std::optional<std::string> path_variable;         // PATH, when set
    std::filesystem::path current_dir;                // base of relative candidates

    static LookupContext of_this_process();
};

// The file to run, or nothing when the program is not found. Relative results are made
// absolute against `context.current_dir`.
std::optional<std::filesystem::path> find_program(std::string_view program, const LookupContext& context,
                                                  const PathRules& rules);

}  // namespace quill::session::local
