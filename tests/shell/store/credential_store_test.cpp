// Remembered passwords: in memory, and in the "credentials" file sealed for this user.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <toml++/toml.h>

#include "platform/app_config_dir.hpp"
#include "text/base64.hpp"
#include "shell/store/credentials.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

using namespace quill::shell;
using quill::platform::DataProtection;
using quill::platform::Secret;
using quill::text::base64_decode_strict;
using quill::text::base64_encode;
using quill::test::read_text;
using quill::test::UserFolders;
using quill::test::write_text;

namespace {

// One id for the config folder, the data key file and DataProtection::for_app alike.
constexpr const char* app_id = "test.quill.Credentials";

using quill::test::mode_of;

// One layer shows the file holds no plain encoding of the password; two layers build the older
// form of an entry.
std::string b64(std::string_view s) {
    return base64_encode({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// A store on the test's per-user folders, as the application makes it.
struct Files {
    UserFolders folders;
    // Members initialise in declaration order, so path is taken from app_config_dir only after
    // folders exists; swapping them would read the locations before the test's are set up.
    std::filesystem::path path = *quill::platform::app_config_dir(app_id) / "credentials";

    // Each call makes a new store over the same file and key, so it reads from disk as a new run
    // would.
    FileStore open() const { return FileStore(path, DataProtection::for_app(app_id)); }
    std::filesystem::path key_file() const { return *quill::platform::data_key_file(app_id); }
};

// Turns the Secret into a plain string, nullopt when absent, so EXPECT_EQ can compare and print
// it.
std::optional<std::string> get(CredentialStore& store, std::string_view key) {
    auto v = store.get(key);
    if (!v) return std::nullopt;
    return std::string(v->view());
}

}  // namespace

TEST(MemoryStore, GetSetRemove) {
    MemoryStore store;
    EXPECT_FALSE(store.get("ann@h:22"));
    store.set("ann@h:22", Secret("one"));
    store.set("bob@h:22", Secret("two"));
    EXPECT_EQ(get(store, "ann@h:22"), "one");
    // Setting an existing key replaces its value; removing an absent key is a no-op.
    store.set("ann@h:22", Secret("three"));
    EXPECT_EQ(get(store, "ann@h:22"), "three");
    store.remove("ann@h:22");
    store.remove("nobody@h:22");
    EXPECT_FALSE(store.get("ann@h:22"));
    EXPECT_EQ(get(store, "bob@h:22"), "two");
}

TEST(FileStore, WritesThroughSealedAndPrivate) {
    Files f;
    {
        FileStore store = f.open();
        EXPECT_FALSE(store.get("ann@h:22"));
        store.set("ann@h:22", Secret("pässword"));
        store.set("a\"b@h:2222", Secret("other"));
    }
    // The file: sorted keys, quoted; nothing of the password readable.
    const std::string text = read_text(f.path);
    // Neither the UTF-8 bytes of the password nor a single Base64 layer of them may appear in the
    // file.
    EXPECT_EQ(text.find("p\xc3\xa4ssword"), std::string::npos);
    EXPECT_EQ(text.find(b64("pässword")), std::string::npos);
    auto table = toml::parse(text);
    ASSERT_EQ(table.size(), 2u);
    // Keys are sorted: "a\"b" sorts before "ann" because a quote (0x22) is below 'n' (0x6E), so
    // the escaped key starts the file and ann's line follows a newline.
    EXPECT_EQ(text.rfind("\"a\\\"b@h:2222\" = \"", 0), 0u) << text;
    EXPECT_NE(text.find("\n\"ann@h:22\" = \""), std::string::npos) << text;
    for (auto& [k, v] : table) {
        ASSERT_TRUE(v.is_string());
        // Each value must decode as strict Base64; the bytes it yields are sealed and not checked
        // here.
        auto raw = base64_decode_strict(v.as_string()->get());
        ASSERT_TRUE(raw) << "standard Base64 with padding";
    }
    // Modes: the file and the key file 0600, their folders 0700.
    EXPECT_EQ(mode_of(f.path), 0600u);
    EXPECT_EQ(mode_of(f.path.parent_path()), 0700u);
    EXPECT_EQ(mode_of(f.key_file()), 0600u);
    EXPECT_EQ(mode_of(f.key_file().parent_path()), 0700u);
    // A fresh store reads them back.
    FileStore again = f.open();
    EXPECT_EQ(get(again, "ann@h:22"), "pässword");
    EXPECT_EQ(get(again, "a\"b@h:2222"), "other");
}

TEST(FileStore, AnotherKeyFileGivesNoPassword) {
    Files f;
    f.open().set("ann@h:22", Secret("secret"));
    {
        // The same file under another account's key.
        quill::test::TempDir elsewhere;
        // The same file under a key from another, empty location yields no password.
        FileStore other(f.path, DataProtection(elsewhere.path() / "credentials.key"));
        EXPECT_FALSE(other.get("ann@h:22"));
    }
    // A lost key file: also nothing, and no new key is made by reading.
    std::filesystem::remove(f.key_file());
    EXPECT_FALSE(f.open().get("ann@h:22"));
    // Reading without the key file yields nothing and must not create a key file, which would be a
    // new key unable to open the old entries.
    EXPECT_FALSE(std::filesystem::exists(f.key_file()));
}

TEST(FileStore, OlderFormIsReadThenRewrittenSealed) {
    Files f;
    std::filesystem::create_directories(f.path.parent_path());
    write_text(f.path,
               "\"ann@h:22\" = \"" + b64(b64("old pässword")) + "\"\n\"bob@h:22\" = \"" + b64(b64("bob")) + "\"\n");
    FileStore store = f.open();
    EXPECT_EQ(get(store, "ann@h:22"), "old pässword");
    // Setting the same password rewrites that entry sealed: strict Base64 of bytes this app's
    // DataProtection opens back to the password.
    store.set("ann@h:22", Secret("old pässword"));
    auto table = toml::parse(read_text(f.path));
    const std::string ann = table["ann@h:22"].value_or(std::string());
    EXPECT_NE(ann, b64(b64("old pässword")));
    auto raw = base64_decode_strict(ann);
    ASSERT_TRUE(raw);
    auto opened = DataProtection::for_app(app_id).unprotect(*raw);
    ASSERT_TRUE(opened) << "the value is sealed now";
    EXPECT_EQ(opened->view(), "old pässword");
    // The other key is left in the form it had.
    EXPECT_EQ(table["bob@h:22"].value_or(std::string()), b64(b64("bob")));
    EXPECT_EQ(get(store, "bob@h:22"), "bob");
}

TEST(FileStore, ValuesThatDoNotDecode) {
    Files f;
    std::filesystem::create_directories(f.path.parent_path());
    const std::string good = b64(b64("pw"));
    // Guards the value the broken cases are cut from, so each case differs from it only as its
    // name says.
    ASSERT_EQ(good, "Y0hjPQ==");
    struct Case {
        const char* what;
        std::string value;
    };
    // Cases cover the outer layer, the inner layer and the text's UTF-8; "\\n" is a TOML escape,
    // so that value holds a real line break.
    const std::vector<Case> cases = {
        {"missing padding", good.substr(0, good.size() - 2)},
        {"a line break", good.substr(0, 4) + "\\n" + good.substr(4)},
        {"stray bits", "Y0hjPR=="},
        {"inner stray bits", b64("cHd=")},
        {"a character outside the alphabet", "Y0h*PQ=="},
        {"inner text not Base64", b64("not base64!")},
        {"inner padding missing", b64("cHc")},
        {"not UTF-8", b64(b64("\xff\xfe"))},
    };
    for (const auto& c : cases) {
        write_text(f.path, "\"k@h:22\" = \"" + c.value + "\"\n\"ok@h:22\" = \"" + good + "\"\n");
        FileStore store = f.open();
        EXPECT_FALSE(store.get("k@h:22")) << c.what;
        // A bad entry costs only itself: the good entry beside it still reads.
        EXPECT_EQ(get(store, "ok@h:22"), "pw") << c.what;
    }
}

TEST(FileStore, BrokenFileGivesAnEmptyStoreThatTheNextSetReplaces) {
    // A non-string value, a syntax error, a duplicate key and a table: each makes the whole file
    // unreadable, so even b, valid in the first, is not returned.
    const std::vector<std::string> files = {
        "\"a@h:22\" = 5\n\"b@h:22\" = \"" + b64(b64("pw")) + "\"\n",
        "\"a@h:22\" = = 5\n",
        "\"a@h:22\" = \"x\"\n\"a@h:22\" = \"y\"\n",
        "[table]\n\"a@h:22\" = \"x\"\n",
    };
    for (const auto& file : files) {
        Files f;
        std::filesystem::create_directories(f.path.parent_path());
        write_text(f.path, file);
        FileStore store = f.open();
        EXPECT_EQ(store.size(), 0u) << file;
        EXPECT_FALSE(store.get("b@h:22")) << file;
        store.set("c@h:22", Secret("new"));
        auto table = toml::parse(read_text(f.path));
        // The next set writes a file holding only the new entry; the broken contents are not
        // carried over.
        EXPECT_EQ(table.size(), 1u) << file;
        EXPECT_TRUE(table.contains("c@h:22")) << file;
        EXPECT_EQ(get(store, "c@h:22"), "new");
    }
}

TEST(FileStore, AFileTooLargeToBeOursGivesAnEmptyStoreAndIsNotWritten) {
    Files f;
    std::filesystem::create_directories(f.path.parent_path());
    // Taken in whole it would ask for 64 GiB of memory.
    const std::uintmax_t size = std::uintmax_t{64} << 30;
    quill::test::make_sparse_file(f.path, size);
    const auto written = std::filesystem::last_write_time(f.path);
    {
        FileStore store = f.open();
        EXPECT_EQ(store.size(), 0u);
        EXPECT_FALSE(store.get("a@h:22"));
    }
    EXPECT_EQ(std::filesystem::file_size(f.path), size);
    // Size and write time unchanged: the store neither read it in whole nor wrote it back.
    EXPECT_EQ(std::filesystem::last_write_time(f.path), written);
}

TEST(FileStore, RemovingTheLastEntryDeletesTheFile) {
    Files f;
    FileStore store = f.open();
    // Stderr is captured to prove no step prints a message.
    testing::internal::CaptureStderr();
    store.remove("nobody@h:22");
    EXPECT_FALSE(std::filesystem::exists(f.path)) << "removing a missing key writes nothing";
    store.set("a@h:22", Secret("1"));
    store.set("b@h:22", Secret("2"));
    store.remove("a@h:22");
    EXPECT_TRUE(std::filesystem::exists(f.path));
    EXPECT_FALSE(f.open().get("a@h:22"));
    store.remove("b@h:22");
    // Removing the last entry deletes the file rather than leaving it empty.
    EXPECT_FALSE(std::filesystem::exists(f.path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FileStore, UnwritableFolderSaysSoAndKeepsTheChange) {
    Files f;
    std::filesystem::create_directories(f.path.parent_path().parent_path());
    // A file stands where the credentials folder must be, so that folder cannot be made.
    write_text(f.path.parent_path(), "a file where the folder should be");
    FileStore store = f.open();
    testing::internal::CaptureStderr();
    store.set("a@h:22", Secret("pw"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("cant write " + f.path.string() + ": ", 0), 0u) << err;
    // The message names the path but must not end in the password.
    EXPECT_EQ(err.find("pw\n"), std::string::npos);
    EXPECT_EQ(get(store, "a@h:22"), "pw") << "the map keeps the change";
}

TEST(FileStore, NoKeyLocationSaysSo) {
    Files f;
    quill::test::ScopedEnv data("XDG_DATA_HOME", nullptr);
    // Both unset leave the key file without a location; the credentials path was already taken
    // when f was made.
    quill::test::ScopedEnv home("HOME", nullptr);
    FileStore store = f.open();
    testing::internal::CaptureStderr();
    store.set("a@h:22", Secret("pw"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("cant write " + f.path.string() + ": ", 0), 0u) << err;
    // Nothing is written when there is no key to seal with.
    EXPECT_FALSE(std::filesystem::exists(f.path));
}

TEST(FileStore, APasswordThatCannotBeSealedReplacesTheOldOneInMemoryOnly) {
    Files f;
    {
        FileStore store = f.open();
        store.set("ann@h:22", Secret("old"));
        store.set("bob@h:22", Secret("bob's"));
    }
    // The key file can no longer be read (not made anew either: that would lose every other
    // password), so nothing can be sealed.
    std::filesystem::remove(f.key_file());
    // A folder at the key file's path can neither be read nor replaced by a new key.
    std::filesystem::create_directory(f.key_file());
    FileStore store = f.open();
    testing::internal::CaptureStderr();
    store.set("ann@h:22", Secret("changed"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("cant write " + f.path.string() + ": ", 0), 0u) << err;
    // This run logs in with the new password; the file no longer holds the old one, the other
    // entry stays as it was.
    EXPECT_EQ(get(store, "ann@h:22"), "changed");
    auto table = toml::parse(read_text(f.path));
    // The file loses the old ann entry rather than keeping a stale password, while bob's entry
    // stays.
    EXPECT_FALSE(table.contains("ann@h:22")) << read_text(f.path);
    EXPECT_TRUE(table.contains("bob@h:22"));
    // Removing the empty folder leaves no key, and the next run still finds no ann entry.
    std::filesystem::remove(f.key_file());
    FileStore next_run = f.open();
    EXPECT_FALSE(next_run.get("ann@h:22")) << "the next run asks for the password";
    // Forgetting it forgets the one in memory too; a sealed set later takes its place.
    store.remove("ann@h:22");
    EXPECT_FALSE(store.get("ann@h:22"));
    store.set("ann@h:22", Secret("unsealed again"));
    // After remove, a later set is again what get returns.
    EXPECT_EQ(get(store, "ann@h:22"), "unsealed again");
}

TEST(FileStore, ACopyKeptInMemoryGivesWayToALaterSealedOne) {
    Files f;
    FileStore store = f.open();
    // No key folder yet can be made: a file stands where it should be.
    std::filesystem::create_directories(f.key_file().parent_path().parent_path());
    // A file where the key's folder should be makes sealing fail; the value is kept in memory only
    // and no credentials file appears.
    write_text(f.key_file().parent_path(), "not a folder");
    testing::internal::CaptureStderr();
    store.set("ann@h:22", Secret("first"));
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(get(store, "ann@h:22"), "first");
    EXPECT_FALSE(std::filesystem::exists(f.path));
    // Once sealing works again the sealed value is the one, in memory and on file.
    std::filesystem::remove(f.key_file().parent_path());
    store.set("ann@h:22", Secret("second"));
    EXPECT_EQ(get(store, "ann@h:22"), "second");
    FileStore next_run = f.open();
    EXPECT_EQ(get(next_run, "ann@h:22"), "second");
}
