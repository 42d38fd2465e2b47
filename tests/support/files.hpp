#pragma once
// Small file and command helpers shared by the tests.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <future>
#include <optional>
#include <string>
#include <type_traits>

namespace quill::test {

// The permission bits (with set-id and sticky) of what is at `path`, a link followed; 0 when
// nothing is there.
inline unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// The whole file, byte for byte; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the file's content.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Makes `path` a file of `size` bytes, all zero, that takes no room on the disk: a file whose
// claimed size no reader can afford to take in.
inline void make_sparse_file(const std::filesystem::path& path, std::uintmax_t size) {
    write_text(path, "");
    std::filesystem::resize_file(path, size);
}

// Runs a shell command and returns its standard output.
inline std::string run_command(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    while (const auto got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

// Makes a named pipe at `path`; false when it cannot.
inline bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Lets go whoever waits on the pipe at `path` for a writer, or reads it: opens its writing end
// for a moment, so a waiting reader sees an empty pipe and its end.
inline void release_fifo(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

// Runs `use` on a thread of its own and gives its result; nothing when it still waited on the
// pipe at `fifo` after `limit`. The pipe is then opened at both ends until `use` returns, which
// lets a waiting reader or writer go.
template <class Use>
std::optional<std::invoke_result_t<Use>> without_waiting_on(
    const std::filesystem::path& fifo, Use use, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto result = std::async(std::launch::async, std::move(use));
    if (result.wait_for(limit) == std::future_status::ready) return result.get();
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) release_fifo(fifo);
    if (reader >= 0) ::close(reader);
    return std::nullopt;
}

}  // namespace quill::test
