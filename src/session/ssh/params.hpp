#pragma once
// What one SSH session needs, built by the shell and moved into the session task, and the
// commands the shell sends to a running session.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/secret.hpp"

namespace quill::session::ssh {

struct SshParams {
    std::string host;
    std::string username;
    platform::Secret password;  // wiped when the task releases the parameters
    std::string term = "xterm-256color";
    std::vector<std::string> host_keys;            // configured fingerprints; empty: none
    std::optional<std::string> command;            // absent: ask for a login shell
    std::optional<std::filesystem::path> known_hosts;  // absent: no per-user folder
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds keepalive{std::chrono::seconds(5)};
    std::size_t keepalive_max = 3;
    std::uint16_t port = 22;
    std::uint16_t cols = 120;
    std::uint16_t rows = 35;
    bool accept_new_host_keys = false;
};

// From the shell to the session task.
struct SessionCommand {
    struct Input {
        std::vector<std::uint8_t> bytes;
    };
    struct Resize {
        std::uint16_t cols = 0;
        std::uint16_t rows = 0;
    };
    std::variant<Input, Resize> value;
};

}  // namespace quill::session::ssh
