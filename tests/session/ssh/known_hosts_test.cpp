// Our reader and appender of the known-hosts file.

#include "session/ssh/known_hosts.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>

#include "key_support.hpp"
#include "support/files.hpp"
#include "support/kill_mid_write.hpp"
#include "support/process.hpp"
#include "text/base64.hpp"
#include "session/ssh/fingerprint.hpp"

namespace quill::session::ssh {
namespace {

namespace fs = std::filesystem;
using test::make_key;
using test::read_text;
using test::TempDir;
using test::write_text;
using text::base64_decode;
using text::base64_encode;

class KnownHosts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ed25519_ = new PublicKey(make_key("ed25519"));
        other_ = new PublicKey(make_key("ed25519"));
        ecdsa_ = new PublicKey(make_key("ecdsa"));
        ecdsa384_ = new PublicKey(make_key("ecdsa384"));
        ecdsa521_ = new PublicKey(make_key("ecdsa521"));
    }
    static void TearDownTestSuite() {
        delete ed25519_;
        delete other_;
        delete ecdsa_;
        delete ecdsa384_;
        delete ecdsa521_;
    }
    static std::string text(const PublicKey* key) { return *key->openssh_text(); }

    static PublicKey* ed25519_;
    static PublicKey* other_;
    static PublicKey* ecdsa_;
    static PublicKey* ecdsa384_;
    static PublicKey* ecdsa521_;
};

PublicKey* KnownHosts::ed25519_ = nullptr;
PublicKey* KnownHosts::other_ = nullptr;
PublicKey* KnownHosts::ecdsa_ = nullptr;
PublicKey* KnownHosts::ecdsa384_ = nullptr;
PublicKey* KnownHosts::ecdsa521_ = nullptr;

TEST_F(KnownHosts, LookupNameBracketsPortsOtherThan22) {
    EXPECT_EQ(known_hosts_name("example", 22), "example");
    EXPECT_EQ(known_hosts_name("example", 2222), "[example]:2222");
    EXPECT_EQ(known_hosts_name("::1", 0), "[::1]:0");
}

TEST_F(KnownHosts, LinesAreCountedWithoutCommentsAndSplitAtSingleBlanks) {
    // clang-format off
    const std::string key = text(ed25519_);
    const std::string content = "# a comment, not counted\n"          // -
                                "\n"                                   // 1: empty, counted
                                "other " + key + "\n"                  // 2
                                " # not a comment " + key + "\n"       // 3
                                "example,alias " + key + " comment\n"  // 4
                                "#example " + key + "\n"               // -
                                "example ssh-ed25519\n"                // 5: two pieces, skipped
                                "EXAMPLE " + key + "\n"                // 6: case matters
                                "example " + key + "\r\n"              // 7: CR LF
    // clang-format on
        "alias,example " +
        key;                // 8: no final line feed
    const auto lookup = lookup_known_hosts_text(content, "example", 22);
    ASSERT_TRUE(lookup) << lookup.error();
    std::vector<std::size_t> lines;
    for (const auto& entry : *lookup) {
        lines.push_back(entry.line);
        EXPECT_TRUE(entry.key.same_key(*ed25519_));
    }
    EXPECT_EQ(lines, (std::vector<std::size_t>{4, 7, 8}));
}

TEST_F(KnownHosts, PortedHostsMatchOnlyInBracketedForm) {
    const std::string key = text(ed25519_);
    const std::string content = "example " + key + "\n[example]:2222 " + key + "\n[example]:22 " + key + "\n";
    const auto on_2222 = lookup_known_hosts_text(content, "example", 2222);
    ASSERT_TRUE(on_2222);
    ASSERT_EQ(on_2222->size(), 1u);
    EXPECT_EQ(on_2222->front().line, 2u);
    const auto on_22 = lookup_known_hosts_text(content, "example", 22);
    ASSERT_TRUE(on_22);
    ASSERT_EQ(on_22->size(), 1u);
    EXPECT_EQ(on_22->front().line, 1u);
}

// A "|1|" host entry as OpenSSH hashes `name`, with `digest_change` applied to the digest before
// it is written (to make it longer or shorter than HMAC-SHA1's 20 bytes).
std::string hashed_entry(const std::string& name,
                         const std::function<void(std::vector<std::uint8_t>&)>& digest_change = {}) {
    const std::vector<std::uint8_t> salt = {0x5a, 0x17, 0x33, 0x81, 0x02, 0xfe, 0x40, 0x9c, 0x11, 0x22,
                                            0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc};
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()), reinterpret_cast<const unsigned char*>(name.data()),
         name.size(), digest.data(), &size);
    digest.resize(size);
    if (digest_change) digest_change(digest);
    return "|1|" + base64_encode(salt) + "|" + base64_encode(digest);
}

TEST_F(KnownHosts, OnlyTheHostItselfMatchesNotHostsThatLookAlike) {
    // Each host field on a line of its own, looked up as example on port 22 or 2222. A prefix
    // or suffix of the name, another port, or a digest that only begins or ends like the
    // host's is another host; taking its key would let that host's key stand for this one.
    const std::string key = text(ed25519_);
    struct Case {
        const char* what;
        std::string field;
        std::uint16_t port;
        bool matches;
    };
    const Case cases[] = {
        {"the name itself", "example", 22, true},
        {"a longer name", "example.org", 22, false},
        {"the name and one more letter", "exampleX", 22, false},
        {"a shorter name", "exampl", 22, false},
        {"the name on another port", "[example]:2222", 22, false},
        {"the bracketed name on port 22", "[example]:22", 22, false},
        {"the name in a list, first", "example,other", 22, true},
        {"the name in a list, last", "other,example", 22, true},
        {"a longer name in a list", "example.org,other", 22, false},
        {"a list of the name's prefixes", "exam,ple,examples", 22, false},
        {"port 2222: its own entry", "[example]:2222", 2222, true},
        {"port 2222: a longer port", "[example]:22222", 2222, false},
        {"port 2222: a shorter port", "[example]:222", 2222, false},
        {"port 2222: the bare name", "example", 2222, false},
        {"hashed: the name", hashed_entry("example"), 22, true},
        {"hashed: another host", hashed_entry("example.org"), 22, false},
        {"hashed: the name on another port", hashed_entry("[example]:2222"), 22, false},
        {"hashed: port 2222", hashed_entry("[example]:2222"), 2222, true},
        {"hashed: the digest and more", hashed_entry("example", [](auto& d) { d.insert(d.end(), {1, 2, 3, 4}); }),
         22, false},
        {"hashed: the digest cut short", hashed_entry("example", [](auto& d) { d.resize(10); }), 22, false},
        {"hashed: one byte of the digest", hashed_entry("example", [](auto& d) { d.resize(1); }), 22, false},
        {"hashed: an empty digest", hashed_entry("example", [](auto& d) { d.clear(); }), 22, false},
        {"hashed: one bit off", hashed_entry("example", [](auto& d) { d.back() ^= 1; }), 22, false},
        {"hashed: in a list", "other," + hashed_entry("example"), 22, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host_field_matches(c.field, known_hosts_name("example", c.port)), c.matches) << c.what;
        // The lookup finds the line exactly when the field names the host.
        const auto lookup =
            lookup_known_hosts_text("other " + key + "\n" + c.field + " " + key + "\n", "example", c.port);
        ASSERT_TRUE(lookup) << c.what << ": " << lookup.error();
        ASSERT_EQ(lookup->size(), c.matches ? 1u : 0u) << c.what;
        if (c.matches) {
            EXPECT_EQ(lookup->front().line, 2u) << c.what;
        }
    }
}

TEST_F(KnownHosts, BadInputFailsTheLookupOnlyWhereItMatters) {
    const std::string key = text(ed25519_);
    struct Case {
        std::string content;
        bool ok;
    };
    const Case cases[] = {
        {"example " + key + "\n\xff\xfe\n", false},            // not UTF-8 anywhere
        {"other \xc3\xa9 " + key + "\n", true},                // UTF-8 is fine
        {"example ssh-ed25519 AAAA!!!!\n", false},             // matching line, bad Base64
        {"example ssh-ed25519 AAAA\n", false},                 // matching line, not a key
        {"example  " + key + "\n", false},                     // double blank: third piece is the name
        {"other ssh-ed25519 AAAA!!!!\n", true},                // not matching: never decoded
        {"|1|bad|bad " + key + "\n", true},                    // broken hashed entry: no match
    };
    for (const auto& c : cases) {
        const auto lookup = lookup_known_hosts_text(c.content, "example", 22);
        EXPECT_EQ(lookup.has_value(), c.ok) << c.content;
    }
}

// The key text with `count` junk bytes after the blob, still well-formed Base64.
std::string with_junk(const std::string& key_text, std::size_t count) {
    const auto blank = key_text.find(' ');
    auto blob = *base64_decode(key_text.substr(blank + 1));
    blob.insert(blob.end(), count, 0x41);
    return key_text.substr(0, blank + 1) + base64_encode(blob);
}

// The key text with a padded last group whose unused bits are not zero: it would decode to the
// same bytes if those bits were ignored.
std::string with_stray_bits(std::string key_text) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto last = key_text.find_first_of('=') - 1;
    key_text[last] = alphabet[alphabet.find(key_text[last]) | 1];
    return key_text;
}

// Key text whose blob names `type` but goes on with the fields (curve name and point) of the key
// in `key_text`.
std::string with_type(const std::string& type, const std::string& key_text) {
    const auto blank = key_text.find(' ');
    const auto blob = *base64_decode(key_text.substr(blank + 1));
    const std::size_t name_size = (std::size_t{blob[0]} << 24) | (std::size_t{blob[1]} << 16) |
                                  (std::size_t{blob[2]} << 8) | std::size_t{blob[3]};
    std::vector<std::uint8_t> mixed = {0, 0, 0, static_cast<std::uint8_t>(type.size())};
    mixed.insert(mixed.end(), type.begin(), type.end());
    mixed.insert(mixed.end(), blob.begin() + 4 + static_cast<std::ptrdiff_t>(name_size), blob.end());
    return type + " " + base64_encode(mixed);
}

TEST_F(KnownHosts, KeyTextIsReadAsStrictlyAsOpenSsh) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string text;
        bool key;
    };
    const std::string ecdsa = text(ecdsa_);  // its blob takes one "=" of padding
    ASSERT_TRUE(ecdsa.ends_with("=")) << ecdsa;
    const std::pair<std::string, const PublicKey*> curves[] = {
        {"nistp256", ecdsa_}, {"nistp384", ecdsa384_}, {"nistp521", ecdsa521_}};
    std::vector<Case> cases = {
        {"ed25519", text(ed25519_), true},
        {"ecdsa", ecdsa, true},
        {"ecdsa nistp384", text(ecdsa384_), true},
        {"ecdsa nistp521", text(ecdsa521_), true},
        {"ed25519 and 8 junk bytes", with_junk(text(ed25519_), 8), false},
        {"ed25519 and 1 junk byte", with_junk(text(ed25519_), 1), false},
        {"ecdsa and 3 junk bytes", with_junk(ecdsa, 3), false},
        {"ecdsa with stray bits", with_stray_bits(ecdsa), false},
    };
    // The curve a blob names must be the one its type names.
    for (const auto& [type_curve, type_key] : curves) {
        for (const auto& [curve, key] : curves) {
            if (key == type_key) continue;
            cases.push_back({"type " + type_curve + " with a " + curve + " key",
                             with_type(type_key->algorithm(), text(key)), false});
        }
    }
    for (const auto& c : cases) {
        EXPECT_EQ(PublicKey::from_openssh_text(c.text).has_value(), c.key) << c.name;
        // OpenSSH reads it the same way.
        const auto file = dir.path() / "key.pub";
        write_text(file, c.text + "\n");
        const auto listed = test::run_process({"ssh-keygen", "-lf", file.string()});
        EXPECT_EQ(listed.status == 0, c.key) << c.name << ": " << listed.err;
        // On a line of the host the lookup fails; on another line it is never looked at.
        EXPECT_EQ(lookup_known_hosts_text("example " + c.text + "\n", "example", 22).has_value(), c.key) << c.name;
        EXPECT_TRUE(lookup_known_hosts_text("other " + c.text + "\n", "example", 22)) << c.name;
    }
}

TEST_F(KnownHosts, FilesThatCannotBeOpenedHaveNoEntriesAndReadErrorsAreReported) {
    TempDir dir;
    const auto missing = lookup_known_hosts(dir.path() / "missing", "example", 22);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
    // Only a regular file is read, and nothing is waited on: a named pipe would block the
    // session's worker for ever, a device be read without end.
    const auto fifo = dir.path() / "fifo";
    ASSERT_TRUE(test::make_fifo(fifo));
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    write_text(dir.path() / "real", "example " + text(ed25519_) + "\n");
    fs::create_symlink(dir.path() / "real", dir.path() / "linked");
    fs::create_directory(dir.path() / "folder");
    // Files no reader could take in whole: read to their first line, or not at all.
    test::make_sparse_file(dir.path() / "huge", std::uintmax_t{64} << 30);
    test::make_sparse_file(dir.path() / "zeros", std::uintmax_t{100} << 20);
    write_text(dir.path() / "long-line", "example " + text(ed25519_) + "\nother " + std::string(70000, 'A') + "\n");
    struct Case {
        fs::path path;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {dir.path() / "folder", "Is a directory"},
        {fifo, "not a regular file"},
        {dir.path() / "zero", "not a regular file"},
        // Nor is a link to a regular file followed: whoever made the link chose that file.
        {dir.path() / "linked", "not a regular file"},
        {dir.path() / "real", std::nullopt},
        {dir.path() / "huge", "file is larger than 128 MiB"},
        {dir.path() / "zeros", "a line is longer than 64 KiB"},
        {dir.path() / "long-line", "a line is longer than 64 KiB"},
    };
    for (const auto& c : cases) {
        const auto lookup = test::without_waiting_on(fifo, [&] { return lookup_known_hosts(c.path, "example", 22); });
        ASSERT_TRUE(lookup) << c.path << ": waited";
        if (c.error) {
            ASSERT_FALSE(*lookup) << c.path;
            EXPECT_EQ(lookup->error(), *c.error) << c.path;
        } else {
            ASSERT_TRUE(*lookup) << c.path << ": " << lookup->error();
            EXPECT_EQ((*lookup)->size(), 1u);
        }
    }
}

TEST_F(KnownHosts, FindsTheFirstKeyOnALine) {
    const std::string content = "example " + text(ed25519_) + "\nexample " + text(ecdsa_) + "\n";
    const auto lookup = lookup_known_hosts_text(content, "example", 22);
    ASSERT_TRUE(lookup);
    const auto* second = find_known_key_on_line(lookup, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->same_key(*ecdsa_));
    EXPECT_EQ(find_known_key_on_line(lookup, 3), nullptr);
    const KnownHostsLookup failed = std::unexpected(std::string("broken"));
    EXPECT_EQ(find_known_key_on_line(failed, 1), nullptr);
    EXPECT_EQ(old_fingerprint_or_unknown(host_key_fingerprint_text(nullptr)), "?");
    EXPECT_EQ(old_fingerprint_or_unknown(std::string("SHA256:x")), "SHA256:x");
}

TEST_F(KnownHosts, LearnedLinesFollowTheLeadingLineFeedRule) {
    TempDir dir;
    const std::string key = text(ed25519_);
    // A new file in new folders begins with an empty line.
    const auto fresh = dir.path() / "a" / "b" / "known_hosts";
    ASSERT_TRUE(learn_known_host(fresh, "example", 22, *ed25519_));
    EXPECT_EQ(read_text(fresh), "\nexample " + key + "\n");
    // A file ending in a line feed gets none in front.
    ASSERT_TRUE(learn_known_host(fresh, "example", 2222, *ecdsa_));
    EXPECT_EQ(read_text(fresh), "\nexample " + key + "\n[example]:2222 " + text(ecdsa_) + "\n");
    // A last line without its line feed gets one first.
    const auto open_ended = dir.path() / "open_ended";
    write_text(open_ended, "other " + key);
    ASSERT_TRUE(learn_known_host(open_ended, "example", 22, *ed25519_));
    EXPECT_EQ(read_text(open_ended), "other " + key + "\nexample " + key + "\n");
    // What was written reads back.
    const auto lookup = lookup_known_hosts(fresh, "example", 2222);
    ASSERT_TRUE(lookup);
    ASSERT_EQ(lookup->size(), 1u);
    EXPECT_EQ(lookup->front().line, 3u);
}

TEST_F(KnownHosts, LearningIntoAFolderFailsWithoutWriting) {
    TempDir dir;
    EXPECT_FALSE(learn_known_host(dir.path(), "example", 22, *ed25519_));
    write_text(dir.path() / "file", "x");
    EXPECT_FALSE(learn_known_host(dir.path() / "file" / "known_hosts", "example", 22, *ed25519_));
    EXPECT_EQ(read_text(dir.path() / "file"), "x");
}

TEST_F(KnownHosts, LearningAppendsOnlyToARegularFileAndNeverWaits) {
    TempDir dir;
    const auto fifo = dir.path() / "fifo";
    ASSERT_TRUE(test::make_fifo(fifo));
    fs::create_symlink("/dev/null", dir.path() / "null");
    for (const auto& path : {fifo, dir.path() / "null"}) {
        const auto learned =
            test::without_waiting_on(fifo, [&] { return learn_known_host(path, "example", 22, *ed25519_); });
        ASSERT_TRUE(learned) << path << ": waited";
        EXPECT_EQ(*learned, std::unexpected(std::string("not a regular file"))) << path;
    }
}

TEST_F(KnownHosts, LearnedFilesAndFoldersAreTheUsersOnly) {
    const mode_t saved = ::umask(022);
    TempDir dir;
    using test::mode_of;
    // Made here: the folders 0700 and the file 0600, whatever the umask would allow.
    const auto fresh = dir.path() / "config" / "app" / "known_hosts";
    ASSERT_TRUE(learn_known_host(fresh, "example", 22, *ed25519_));
    EXPECT_EQ(mode_of(dir.path() / "config"), 0700u);
    EXPECT_EQ(mode_of(dir.path() / "config" / "app"), 0700u);
    EXPECT_EQ(mode_of(fresh), 0600u);
    // Already there: the user's own choice of mode stays.
    const auto existing = dir.path() / "existing";
    write_text(existing, "");
    ::chmod(existing.c_str(), 0644);
    ASSERT_TRUE(learn_known_host(existing, "example", 22, *ed25519_));
    EXPECT_EQ(mode_of(existing), 0644u);
    EXPECT_EQ(mode_of(dir.path()), 0700u);  // as mkdtemp made it
    ::umask(saved);
}

TEST_F(KnownHosts, AKillDuringTheChangedKeyRewriteLeavesTheOldFileOrTheNewOne) {
    // About 100 MB of other hosts' lines (within the file limit) around the host's old key: the
    // rewrite takes long enough to be killed in its middle. Truncating the file first and then
    // writing it would leave a part, and with it every key of every other host gone.
    TempDir dir;
    const auto file = dir.path() / "known_hosts";
    const std::string key = text(ed25519_);
    std::string others;
    for (std::size_t i = 0; others.size() < (std::size_t{100} << 20); ++i) {
        others += "host" + std::to_string(i) + ".example " + key + "\n";
    }
    const std::string old_text = "example " + text(other_) + "\n" + others;
    const std::string new_text = others + "example " + key + "\n";
    write_text(file, old_text);
    const auto result = test::kill_mid_write(dir.path(), new_text.size(),
                                             [&] { (void)replace_known_host_key(file, "example", 22, key); });
    ASSERT_EQ(result, test::KillResult::killed_mid_write);
    const std::string left = read_text(file);
    EXPECT_TRUE(left == old_text || left == new_text) << left.size() << " bytes, neither the old nor the new";
}

TEST_F(KnownHosts, KeyTextStartsWithTheAlgorithm) {
    EXPECT_EQ(ed25519_->algorithm(), "ssh-ed25519");
    EXPECT_EQ(ecdsa_->algorithm(), "ecdsa-sha2-nistp256");
    EXPECT_TRUE(text(ed25519_).starts_with("ssh-ed25519 AAAA"));
    EXPECT_FALSE(ed25519_->same_key(*other_));
    auto again = PublicKey::from_openssh_text(text(ed25519_));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->same_key(*ed25519_));
}

}  // namespace
}  // namespace quill::session::ssh
