#pragma once
// Remembered passwords, keyed by "user@host:port": in memory only, or in the per-user file
// "credentials", protected for this user.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/data_protection.hpp"
#include "platform/secret.hpp"

namespace quill::shell {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual std::optional<platform::Secret> get(std::string_view key) = 0;
    // Takes the value over; the caller keeps no copy.
    virtual void set(std::string_view key, platform::Secret value) = 0;
    virtual void remove(std::string_view key) = 0;
};

class MemoryStore final : public CredentialStore {
public:
    std::optional<platform::Secret> get(std::string_view key) override;
    void set(std::string_view key, platform::Secret value) override;
    void remove(std::string_view key) override;

private:
    std::unordered_map<std::string, platform::Secret> values_;  // Secret wipes itself
};

// The passwords in `path`: one TOML text per key, each the Base64 of the password sealed by
// `protection`. The older form, Base64 of the Base64 of the password, is read too; the next
// `set` of that key writes it sealed. A password that cannot be sealed replaces the key's entry
// in memory only: the old one leaves the file, so no later run logs in with it.
class FileStore final : public CredentialStore {
public:
    // Loads the map once; a missing or broken file gives an empty map, silently.
    FileStore(std::filesystem::path path, platform::DataProtection protection);
    ~FileStore() override;
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    std::optional<platform::Secret> get(std::string_view key) override;
    void set(std::string_view key, platform::Secret value) override;
    void remove(std::string_view key) override;
    // Writes the map (deletes the file when it is empty); failures go to standard error.
    void save();

    const std::filesystem::path& path() const { return path_; }
    std::size_t size() const { return stored_.size(); }

private:
    // A copy that a save cut short (a kill, a crash) left holds sealed passwords as well: each
    // save and removal takes those away.
    void remove_stale_copies() const;
    // Wipes a stored form and drops its entry.
    void erase(std::map<std::string, std::string, std::less<>>::iterator it);

    std::filesystem::path path_;
    platform::DataProtection protection_;
    // key -> stored form; an older-form value is as good as the password, so every value is
    // wiped when it leaves the map
    std::map<std::string, std::string, std::less<>> stored_;
    // key -> password that could not be sealed, kept for this run alone (Secret wipes itself)
    std::map<std::string, platform::Secret, std::less<>> unsealed_;
};

}  // namespace quill::shell
