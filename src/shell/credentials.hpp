#pragma once
// Remembered passwords, keyed by "user@host:port": in memory only, or in the per-user file
// "credentials", protected for this user.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

class FileStore final : public CredentialStore {
public:
    // Loads the map once; a missing or broken file gives an empty map, silently.
    explicit FileStore(std::filesystem::path path);

    std::optional<platform::Secret> get(std::string_view key) override;
    void set(std::string_view key, platform::Secret value) override;
    void remove(std::string_view key) override;
    // Writes the map (deletes the file when it is empty).
    void save();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::map<std::string, std::string> stored_;  // key -> stored form (Base64 of protected bytes)
};

}  // namespace quill::shell
