/*
 * Checks candidate folders with platform::private_folder_problem. A folder that has a problem is
 * added, with its reason, to the caller's refused list and is not returned, so the caller runs
 * without it.
 */
#include "shell/store/user_folder.hpp"

#include "platform/app_config_dir.hpp"
#include "platform/data_protection.hpp"
#include "platform/private_files.hpp"

namespace quill::shell {

std::optional<std::filesystem::path> usable_folder(std::optional<std::filesystem::path> dir,
                                                   std::vector<RefusedFolder>& refused) {
    // A missing path is passed on as nothing and is not recorded.
    if (!dir) return std::nullopt;
    if (auto why = platform::private_folder_problem(*dir)) {
        refused.push_back(RefusedFolder{*dir, std::move(*why)});
        return std::nullopt;
    }
    return dir;
}

std::optional<std::filesystem::path> user_folder(std::string_view app_id, std::vector<RefusedFolder>& refused) {
    return usable_folder(platform::app_config_dir(app_id), refused);
}

std::optional<std::filesystem::path> key_file(std::string_view app_id, std::vector<RefusedFolder>& refused) {
    std::optional<std::filesystem::path> file = platform::data_key_file(app_id);
    // The key file is judged by its folder; a refused folder drops the file path.
    if (file && !usable_folder(file->parent_path(), refused)) file.reset();
    return file;
}

}  // namespace quill::shell
