#include "platform/data_protection.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "platform/app_config_dir.hpp"
#include "platform/private_files.hpp"
#include "platform/random.hpp"
#include "platform/regular_file.hpp"
#include "platform/system_message.hpp"
#include "platform/unique_fd.hpp"

namespace quill::platform {

namespace {

constexpr std::uint8_t format_version = 1;
constexpr std::size_t key_size = 32;
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
constexpr std::size_t overhead = 1 + nonce_size + tag_size;

// The key in memory, wiped when it goes.
struct Key {
    std::array<std::uint8_t, key_size> bytes{};
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { wipe(bytes.data(), bytes.size()); }
};

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }  // also clears it
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

struct KeyProblem {
    bool missing = false;
    std::string text;  // why an existing key file cannot be used
};

// Reads the key file; it must hold exactly the key's bytes, and only the user may change it
// and its folder: a key someone else could write would seal passwords for them.
std::expected<void, KeyProblem> read_key(const std::filesystem::path& file, Key& key) {
    auto fd = open_private_file(file, O_RDONLY);
    if (!fd) {
        std::error_code ec;
        const bool missing = !fd.error().opened && !std::filesystem::exists(file, ec) && !ec;
        return std::unexpected(KeyProblem{missing, std::move(fd.error().text)});
    }
    std::array<std::uint8_t, key_size + 1> buffer{};
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd->get(), buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    const bool whole = got == key_size;
    if (whole) std::copy_n(buffer.begin(), key_size, key.bytes.begin());
    wipe(buffer.data(), buffer.size());
    if (!whole) return std::unexpected(KeyProblem{false, "the key file cannot be read"});
    return {};
}

// Makes a fresh key file. The key is written to a private temporary file first and then linked
// into place, so the key file appears whole or not at all, and of two copies starting at once
// exactly one wins (the other reads the winner's key).
std::expected<void, std::string> make_key(const std::filesystem::path& file, Key& key) {
    // The folder, private.
    if (auto made = create_private_dirs(file.parent_path()); !made) return made;
    // A fresh key in a temporary file of the same folder.
    if (auto filled = random_bytes(key.bytes); !filled) return std::unexpected(filled.error());
    const std::string folder_text = file.parent_path().string();
    const int raw_folder = ::open(folder_text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (raw_folder < 0) return std::unexpected(folder_text + ": " + system_message(errno));
    const UniqueFd folder(raw_folder);
    const std::string name = file.filename().string();
    auto temp = TempFile::create(folder.get(), name);
    if (!temp) return std::unexpected(folder_text + ": " + temp.error());
    auto written = write_all(temp->fd(), {reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size()});
    if (written && ::fsync(temp->fd()) != 0) written = std::unexpected(system_message(errno));
    if (!written) return std::unexpected(file.string() + ": " + written.error());
    // Into place; when another copy was first, its key counts. The temporary name goes either way.
    const int linked = ::linkat(folder.get(), temp->name().c_str(), folder.get(), name.c_str(), 0);
    const int link_error = errno;
    if (linked == 0) return {};
    if (link_error != EEXIST) return std::unexpected(file.string() + ": " + system_message(link_error));
    if (auto read = read_key(file, key); !read) return std::unexpected(file.string() + ": " + read.error().text);
    return {};
}

}  // namespace

std::optional<std::filesystem::path> data_key_file(std::string_view app_id) {
    auto base = xdg_base_dir("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
    if (!base) return std::nullopt;
    return *base / std::filesystem::path(std::string(app_id)) / "credentials.key";
}

std::expected<std::vector<std::uint8_t>, std::string> DataProtection::protect(
    std::span<const std::uint8_t> plain) const {
    if (!key_file_) return std::unexpected(std::string("no folder for the key file"));
    // The key: read it, or make it on first use.
    Key key;
    if (auto read = read_key(*key_file_, key); !read) {
        if (!read.error().missing) return std::unexpected(key_file_->string() + ": " + read.error().text);
        if (auto made = make_key(*key_file_, key); !made) return std::unexpected(made.error());
    }
    // Version byte and nonce; the version byte is authenticated along with the text.
    std::vector<std::uint8_t> out(overhead + plain.size());
    out[0] = format_version;
    std::span<std::uint8_t> nonce(out.data() + 1, nonce_size);
    if (auto filled = random_bytes(nonce); !filled) return std::unexpected(filled.error());
    // Seal the text; the tag follows it.
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int tail = 0;
    std::uint8_t* body = out.data() + 1 + nonce_size;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) == 1 &&
                    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce.data()) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), nullptr, &len, out.data(), 1) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), body, &len, plain.data(), static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), body + len, &tail) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tag_size, body + plain.size()) == 1;
    if (!ok) return std::unexpected(std::string("the cipher failed"));
    return out;
}

std::optional<Secret> DataProtection::unprotect(std::span<const std::uint8_t> sealed) const {
    // The shape: version, nonce, at least an empty text, tag.
    if (!key_file_ || sealed.size() < overhead || sealed[0] != format_version) return std::nullopt;
    Key key;
    if (!read_key(*key_file_, key)) return std::nullopt;
    const std::size_t size = sealed.size() - overhead;
    const std::uint8_t* nonce = sealed.data() + 1;
    const std::uint8_t* body = nonce + nonce_size;
    std::array<std::uint8_t, tag_size> tag{};
    std::copy_n(body + size, tag_size, tag.begin());
    // Open; only a verified tag gives the text.
    std::vector<std::uint8_t> plain(size + 1);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int tail = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) == 1 &&
                    EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), nullptr, &len, sealed.data(), 1) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), plain.data(), &len, body, static_cast<int>(size)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tag_size, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &tail) == 1;
    std::optional<Secret> out;
    if (ok) out.emplace(std::string_view(reinterpret_cast<const char*>(plain.data()), size));
    wipe(plain.data(), plain.size());
    return out;
}

}  // namespace quill::platform
