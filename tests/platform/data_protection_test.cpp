// Data bound to this user: AES-256-GCM under a key file only the user can read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/data_protection.hpp"
#include "platform/random.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

using namespace quill::platform;
using quill::test::ScopedEnv;
using quill::test::TempDir;

namespace {

using quill::test::mode_of;

// Views the string's bytes in place without copying, so the view lasts only as long as the
// string's storage does. A literal lasts for the whole program, and "pässwörd" gives 10 bytes, not
// 8, because ä and ö take two bytes each in UTF-8.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

// An absolute XDG_DATA_HOME is used as it is. A relative one is passed over for HOME/.local/share.
// With neither set there is no key path, and protecting fails instead of writing anywhere.
TEST(DataProtection, KeyFileLocation) {
    {
        ScopedEnv data("XDG_DATA_HOME", "/x/data");
        ScopedEnv home("HOME", "/home/ann");
        EXPECT_EQ(data_key_file("org.app"), std::filesystem::path("/x/data/org.app/credentials.key"));
    }
    {
        ScopedEnv data("XDG_DATA_HOME", "relative");
        ScopedEnv home("HOME", "/home/ann");
        EXPECT_EQ(data_key_file("org.app"), std::filesystem::path("/home/ann/.local/share/org.app/credentials.key"));
    }
    {
        ScopedEnv data("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", nullptr);
        EXPECT_FALSE(data_key_file("org.app"));
        auto sealed = DataProtection::for_app("org.app").protect(bytes_of("pw"));
        EXPECT_FALSE(sealed);
    }
}

TEST(DataProtection, RoundTripMakesAPrivateKeyFile) {
    TempDir dir;
    const auto key = dir.path() / "data" / "org.app" / "credentials.key";
    DataProtection p(key);
    // Forty bytes of ones opened before any key exists fail, and this attempt must not create the
    // key file.
    EXPECT_FALSE(p.unprotect(std::vector<std::uint8_t>(40, 1)));
    EXPECT_FALSE(std::filesystem::exists(key)) << "only protecting makes the key";

    auto a = p.protect(bytes_of("pässwörd"));
    ASSERT_TRUE(a) << a.error();
    // Sealing adds 29 bytes to the text, so the 10 bytes of "pässwörd" come out as 39.
    EXPECT_EQ(a->size(), std::string_view("pässwörd").size() + 29);
    // Thirty-two bytes is a 256-bit key, the size AES-256 needs.
    EXPECT_EQ(std::filesystem::file_size(key), 32u);
    EXPECT_EQ(mode_of(key), 0600u);
    // Both folders made on the way to the key, the app folder and the data folder above it, are
    // 0700.
    EXPECT_EQ(mode_of(key.parent_path()), 0700u);
    EXPECT_EQ(mode_of(key.parent_path().parent_path()), 0700u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key.parent_path()), {}), 1)
        << "no temporary file is left";

    // The same text sealed twice differs (fresh nonce); both open, also through a second object
    // that reads the key file back.
    auto b = DataProtection(key).protect(bytes_of("pässwörd"));
    ASSERT_TRUE(b);
    EXPECT_NE(*a, *b);
    for (const auto& sealed : {*a, *b}) {
        auto opened = DataProtection(key).unprotect(sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->view(), "pässwörd");
    }
    // An empty text still seals, to the 29 bytes of overhead alone, and opens back to an empty
    // result.
    auto empty = p.protect({});
    ASSERT_TRUE(empty);
    auto opened = p.unprotect(*empty);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->empty());
}

TEST(DataProtection, WhatIsNotAccepted) {
    TempDir dir;
    DataProtection p(dir.path() / "k" / "credentials.key");
    auto sealed = p.protect(bytes_of("secret"));
    ASSERT_TRUE(sealed);
    // Any byte changed: version, nonce, text or tag.
    for (std::size_t i = 0; i < sealed->size(); ++i) {
        auto bad = *sealed;
        bad[i] ^= 0x01;
        EXPECT_FALSE(p.unprotect(bad)) << "byte " << i;
    }
    auto cut = *sealed;
    cut.pop_back();
    EXPECT_FALSE(p.unprotect(cut));
    // Twenty-eight bytes is one short of the 29-byte overhead, too short even for a sealed empty
    // text.
    EXPECT_FALSE(p.unprotect(std::vector<std::uint8_t>(sealed->begin(), sealed->begin() + 28)));
    EXPECT_FALSE(p.unprotect({}));
    // Another key file (another account, or a lost key): not accepted.
    DataProtection other(dir.path() / "other" / "credentials.key");
    ASSERT_TRUE(other.protect(bytes_of("x")));
    // The other object made its own separate key, so it cannot open what p sealed.
    EXPECT_FALSE(other.unprotect(*sealed));
    // No key file at all.
    EXPECT_FALSE(DataProtection(dir.path() / "none" / "credentials.key").unprotect(*sealed));
    // An absent key path, as when no home folder is known, opens nothing.
    EXPECT_FALSE(DataProtection(std::nullopt).unprotect(*sealed));
}

TEST(DataProtection, DamagedKeyFileIsNotReplaced) {
    TempDir dir;
    const auto key = dir.path() / "credentials.key";
    DataProtection p(key);
    auto sealed = p.protect(bytes_of("secret"));
    ASSERT_TRUE(sealed);
    // The key is cut to 31 bytes, one short of 32. It is neither used nor replaced: a fresh key
    // would leave everything sealed earlier unopenable.
    std::filesystem::resize_file(key, 31);
    EXPECT_FALSE(p.unprotect(*sealed));
    EXPECT_FALSE(p.protect(bytes_of("secret")));
    EXPECT_EQ(std::filesystem::file_size(key), 31u);
}

// Two fills of 100000 bytes must differ, and the last 64 bytes must not all still be the zeros
// they started as.
TEST(RandomBytes, FillsTheWholeBuffer) {
    std::vector<std::uint8_t> a(100000, 0), b(100000, 0);
    ASSERT_TRUE(random_bytes(a));
    ASSERT_TRUE(random_bytes(b));
    EXPECT_NE(a, b);
    // A long run of zeros at the end would mean a short fill.
    EXPECT_FALSE(std::all_of(a.end() - 64, a.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST(DataProtection, KeyFileThatIsNotARegularFile) {
    // A named pipe where the key should be: refused at once, never waited on.
    TempDir dir;
    const auto key = dir.path() / "credentials.key";
    // Opening a named pipe for reading waits for a writer, so a test that ever opened it would
    // hang, not fail.
    ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
    DataProtection p(key);
    EXPECT_FALSE(p.protect(bytes_of("secret")));
    EXPECT_FALSE(p.unprotect(std::vector<std::uint8_t>(64, 1)));
}

TEST(DataProtection, AKeySomeoneElseCouldHaveWrittenIsNotUsed) {
    // A key that another user wrote, or could have, would seal passwords for them to open, and
    // open passwords they sealed: it neither seals nor opens, and it is not replaced.
    constexpr uid_t nobody = 65534;
    struct Case {
        const char* what;
        mode_t folder_mode;
        uid_t file_owner;
        mode_t file_mode;
        std::string reason;
    };
    const Case cases[] = {
        {"the key writable by the group", 0700, 0, 0620, "other users may write to it"},
        {"the key writable by all", 0700, 0, 0666, "other users may write to it"},
        {"another user's key", 0700, nobody, 0600, "it belongs to another user"},
        {"its folder writable by all", 0777, 0, 0600, "{folder}: other users may write to it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto folder = dir.path() / "org.app";
        const auto key = folder / "credentials.key";
        DataProtection p(key);
        auto sealed = p.protect(bytes_of("secret"));
        ASSERT_TRUE(sealed);
        const auto before = quill::test::read_text(key);
        // The tests run as root, so owner 0 keeps the key the user's own, and nobody makes it
        // another user's.
        ASSERT_EQ(::chown(key.c_str(), c.file_owner, c.file_owner), 0);
        ASSERT_EQ(::chmod(key.c_str(), c.file_mode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
        EXPECT_FALSE(p.unprotect(*sealed));
        std::string reason = c.reason;
        // The 8 characters of "{folder}" stand for the folder's path, since a folder problem names
        // the folder rather than the key.
        if (reason.starts_with("{folder}")) reason.replace(0, 8, folder.string());
        // The refusal names the key path, then ": ", then the reason.
        EXPECT_EQ(p.protect(bytes_of("new")), std::unexpected(key.string() + ": " + reason));
        // The refused key file keeps exactly the bytes it had before.
        EXPECT_EQ(quill::test::read_text(key), before);
    }
}

// A folder that already exists and that all may write to gets no key made in it.
TEST(DataProtection, AKeyFolderSomeoneElseMadeGetsNoKey) {
    TempDir dir;
    const auto folder = dir.path() / "org.app";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    DataProtection p(folder / "credentials.key");
    EXPECT_EQ(p.protect(bytes_of("secret")), std::unexpected((folder / "credentials.key").string() + ": " +
                                                             folder.string() + ": other users may write to it"));
    EXPECT_FALSE(std::filesystem::exists(folder / "credentials.key"));
}
