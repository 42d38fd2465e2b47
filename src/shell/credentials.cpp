/*
 * Gives both credential stores bodies that keep nothing: every lookup returns no secret, and
 * setting, removing or saving leaves no trace. The FileStore constructor only stores its path.
 */
#include "shell/credentials.hpp"

namespace quill::shell {

std::optional<platform::Secret> MemoryStore::get(std::string_view) { return std::nullopt; }
void MemoryStore::set(std::string_view, platform::Secret) {}
void MemoryStore::remove(std::string_view) {}

FileStore::FileStore(std::filesystem::path path) : path_(std::move(path)) {}
std::optional<platform::Secret> FileStore::get(std::string_view) { return std::nullopt; }
void FileStore::set(std::string_view, platform::Secret) {}
void FileStore::remove(std::string_view) {}
void FileStore::save() {}

}  // namespace quill::shell
