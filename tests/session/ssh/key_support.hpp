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
#include "support/files.hpp"

namespace quill::test {

// A fresh key pair's public half: "ed25519", "ecdsa" (P-256), "ecdsa384", "ecdsa521" or "rsa".
session::ssh::PublicKey make_key(const std::string& kind);

}  // namespace quill::test
