/*
 * Every function here ignores its arguments: writing reports an error, reading finds no saved
 * setup, and the setup's text is empty.
 */
#include "shell/user_files.hpp"

namespace quill::shell {

std::expected<void, std::string> write_file_with_dirs(const std::filesystem::path&, std::string_view) {
    return std::unexpected(std::string("not built yet"));
}
std::optional<SavedSetup> read_setup(const std::filesystem::path&) { return std::nullopt; }
std::string setup_text(const SavedSetup&) { return {}; }
void write_setup(const std::filesystem::path&, const SavedSetup&) {}

}  // namespace quill::shell
