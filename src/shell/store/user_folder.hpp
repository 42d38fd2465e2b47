#pragma once
// The per-user folder and the key file's folder as the program may use them: each one only when
// someone else could not have put or changed what is in it (the folder and the folders above
// it), the others recorded as refused. The one place that chooses them, at start-up.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::shell {

// A per-user folder that is there but was not used, because someone else could have put or
// changed what is in it.
struct RefusedFolder {
    std::filesystem::path dir;
    std::string reason;  // "other users may write to it", ...
};

// `dir` when it may hold the user's files: it is missing (made private when first written) or
// a folder the user alone can change, below folders that only the user or the administrator
// can change. Any other is recorded in `refused` and not used, so the program runs as without
// it.
std::optional<std::filesystem::path> usable_folder(std::optional<std::filesystem::path> dir,
                                                   std::vector<RefusedFolder>& refused);

// The application's per-user folder (its configuration folder) when it may be used.
std::optional<std::filesystem::path> user_folder(std::string_view app_id, std::vector<RefusedFolder>& refused);

// The key file that seals stored passwords, when its folder may be used.
std::optional<std::filesystem::path> key_file(std::string_view app_id, std::vector<RefusedFolder>& refused);

}  // namespace quill::shell
