#pragma once
// Test keys made on the spot, and a runner for the key check that answers trust questions.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "session/ssh/public_key.hpp"

namespace quill::test {

// A fresh key pair's public half: "ed25519", "ecdsa" (P-256) or "rsa".
session::ssh::PublicKey make_key(const std::string& kind);

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs a shell command and returns its standard output.
std::string run_command(const std::string& command);

}  // namespace quill::test
