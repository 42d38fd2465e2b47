#pragma once
// Environment for one test scope: a variable set or cleared, and a pair of temporary per-user
// folders ($XDG_CONFIG_HOME and $XDG_DATA_HOME) that the program under test uses instead of the
// real ones.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace quill::test {

// Sets (or, given no value, clears) an environment variable until the end of the scope, then
// puts back what was there: the old value, or no variable at all when there was none.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Fresh configuration and data folders (not yet created) inside one temporary folder.
class UserFolders {
public:
    UserFolders()
        : config_(root_.path() / "config"),
          data_(root_.path() / "data"),
          config_env_("XDG_CONFIG_HOME", config_.string()),
          data_env_("XDG_DATA_HOME", data_.string()) {}

    const std::filesystem::path& root() const { return root_.path(); }
    const std::filesystem::path& config() const { return config_; }
    const std::filesystem::path& data() const { return data_; }

private:
    TempDir root_;
    std::filesystem::path config_;
    std::filesystem::path data_;
    ScopedEnv config_env_;
    ScopedEnv data_env_;
};

}  // namespace quill::test
