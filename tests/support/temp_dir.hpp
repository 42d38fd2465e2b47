/*
 * Creates a uniquely named folder under the system temporary directory when constructed, hands out
 * paths, files and subfolders below it, and deletes the whole tree when destroyed, ignoring any
 * removal error. Copying is deleted, so exactly one object ever removes a given folder.
 */
#pragma once
// A temporary folder for one test, removed with everything in it when released.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace quill::test {

class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "quill-test-XXXXXX").string();
        // mkdtemp replaces the six X's in place in templ's buffer; if it fails, path_ stays empty
        // and the destructor removes nothing.
        if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

    // Writes a file (making its folders) with the given permission bits.
    std::filesystem::path file(std::string_view relative, std::string_view content = "", mode_t mode = 0755) const {
        auto path = path_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::filesystem::path folder(std::string_view relative) const {
        auto path = path_ / relative;
        std::filesystem::create_directories(path);
        return path;
    }

private:
    std::filesystem::path path_;
};

}  // namespace quill::test
