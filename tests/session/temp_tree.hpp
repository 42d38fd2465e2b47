/*
 * Creates a uniquely named folder under the system temp directory when constructed and deletes it,
 * with everything in it, when destroyed. Tests build files and folders inside it by relative path
 * through file() and folder().
 */
#pragma once
// A temporary folder tree for tests, removed with everything in it when released.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quill::test {

class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quill-test-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in the buffer in place and returns null on failure,
        // in which case root_ stays empty.
        if (char* made = ::mkdtemp(pattern.data())) root_ = made;
    }
    ~TempTree() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing, and an empty root_ from a
        // failed mkdtemp is never passed to remove_all.
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    // Copying is disabled so that two objects never delete the same tree.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(std::string_view relative) const { return root_ / relative; }

    // Writes a file (making its folders) with the given permission bits.
    std::filesystem::path file(std::string_view relative, std::string_view content = "",
                               mode_t mode = 0755) const {
        auto path = root_ / relative;
        // create_directories accepts folders that already exist, so several files can share a
        // parent.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::filesystem::path folder(std::string_view relative) const {
        auto path = root_ / relative;
        std::filesystem::create_directories(path);
        return path;
    }

private:
    std::filesystem::path root_;
};

}  // namespace quill::test
