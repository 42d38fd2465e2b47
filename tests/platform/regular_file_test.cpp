// Regular files only, never waited on: the reader and opener behind the per-user files, and the
// modes of the folders and files made for the user.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/private_files.hpp"
#include "platform/regular_file.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace quill::platform {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::without_waiting_on;
using test::write_text;

using test::mode_of;

// The usual umask while a test runs, whatever the test runner had.
class UsualUmask {
public:
    // Sets umask 022 and keeps the mask it replaces, so the destructor can restore it. Copying is
    // deleted so that saved mask is restored exactly once.
    UsualUmask() : saved_(::umask(022)) {}
    ~UsualUmask() { ::umask(saved_); }
    UsualUmask(const UsualUmask&) = delete;
    UsualUmask& operator=(const UsualUmask&) = delete;

private:
    mode_t saved_;
};

TEST(RegularFile, ReadsRegularFiles) {
    TempDir dir;
    write_text(dir.path() / "plain", "line\n");
    write_text(dir.path() / "empty", "");
    // An empty file reads as an empty string, not as an error.
    for (const auto& [name, content] : {std::pair{"plain", "line\n"}, {"empty", ""}}) {
        const auto read = read_regular_file(dir.path() / name, 1024);
        ASSERT_TRUE(read) << name << ": " << read.error().text;
        EXPECT_EQ(*read, content) << name;
    }
}

TEST(RegularFile, RefusesEverythingElseWithoutWaiting) {
    TempDir dir;
    const auto fifo = dir.path() / "fifo";
    ASSERT_TRUE(test::make_fifo(fifo));
    // Through this link a read would never end, since /dev/zero never runs out.
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    fs::create_symlink(fifo, dir.path() / "linked-fifo");
    // A link is not followed even to a regular file: whoever made the link chose that file.
    write_text(dir.path() / "plain", "line\n");
    fs::create_symlink(dir.path() / "plain", dir.path() / "linked");
    struct Case {
        fs::path path;
        bool opened;
        std::string text;
    };
    // A path below a missing folder is also "not opened". Every case where something exists
    // reports opened, even though it is refused.
    const Case cases[] = {
        {dir.path() / "missing", false, "No such file or directory"},
        {dir.path() / "missing" / "below", false, "No such file or directory"},
        {dir.path(), true, "Is a directory"},
        {fifo, true, "not a regular file"},
        {dir.path() / "linked-fifo", true, "not a regular file"},
        {dir.path() / "linked", true, "not a regular file"},
        {dir.path() / "zero", true, "not a regular file"},
        {"/dev/null", true, "not a regular file"},
    };
    for (const auto& c : cases) {
        // The helper reports a wait on the pipe as an empty result, so a hang becomes an assertion
        // failure.
        const auto read = without_waiting_on(fifo, [&] { return read_regular_file(c.path, 1024); });
        ASSERT_TRUE(read) << c.path << ": waited";
        ASSERT_FALSE(*read) << c.path;
        EXPECT_EQ(read->error().opened, c.opened) << c.path;
        EXPECT_EQ(read->error().text, c.text) << c.path;
    }
}

TEST(RegularFile, AFileLargerThanTheLimitIsRefusedBeforeAnythingIsRead) {
    TempDir dir;
    // One hundred bytes under a limit of 100 are read; 101 are refused.
    write_text(dir.path() / "at-limit", std::string(100, 'x'));
    write_text(dir.path() / "over", std::string(101, 'x'));
    // Reading the size it claims would take 64 GiB of memory.
    test::make_sparse_file(dir.path() / "sparse", std::uintmax_t{64} << 30);
    struct Case {
        const char* name;
        std::size_t limit;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"at-limit", 100, std::nullopt},
        {"over", 100, "file is larger than 100 bytes"},
        {"sparse", std::size_t{1} << 20, "file is larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        const auto read = read_regular_file(dir.path() / c.name, c.limit);
        if (!c.error) {
            ASSERT_TRUE(read) << c.name << ": " << read.error().text;
            EXPECT_EQ(read->size(), c.limit) << c.name;
            continue;
        }
        ASSERT_FALSE(read) << c.name;
        EXPECT_TRUE(read.error().opened) << c.name;
        EXPECT_EQ(read.error().text, *c.error) << c.name;
    }
    // Refusing the file leaves its size untouched.
    EXPECT_EQ(fs::file_size(dir.path() / "sparse"), std::uintmax_t{64} << 30) << "left as it was";
}

// A size is shown in the largest unit that divides it exactly. 1536 is 1.5 KiB and 1000 is not a
// multiple of 1024, so both stay in bytes.
TEST(RegularFile, SizesAreWrittenInTheLargestWholeUnit) {
    const std::pair<std::size_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1000, "1000 bytes"},
        {1024, "1 KiB"},
        {1536, "1536 bytes"},
        {64 << 10, "64 KiB"},
        {std::size_t{1} << 20, "1 MiB"},
        {std::size_t{128} << 20, "128 MiB"},
        {std::size_t{3} << 30, "3 GiB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(RegularFile, WritingRefusesAPipeWithOrWithoutAReader) {
    TempDir dir;
    const auto fifo = dir.path() / "fifo";
    ASSERT_TRUE(test::make_fifo(fifo));
    // Nobody reads: opening the writing end would wait for a reader.
    const auto alone = without_waiting_on(fifo, [&] { return write_private_file(fifo, "text"); });
    ASSERT_TRUE(alone) << "waited";
    EXPECT_EQ(*alone, std::unexpected(std::string("not a regular file")));
    // Someone reads: it opens, but is still no file to keep anything in.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const auto read_by_someone = without_waiting_on(fifo, [&] { return write_private_file(fifo, "text"); });
    char buffer[8];
    const auto got = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    ASSERT_TRUE(read_by_someone) << "waited";
    EXPECT_EQ(*read_by_someone, std::unexpected(std::string("not a regular file")));
    // A non-blocking read of an empty pipe gives 0 or -1, so a positive count means the text went
    // into the pipe.
    EXPECT_LE(got, 0) << "written into the pipe";
}

TEST(PrivateFiles, MadeForTheUserOnlyWhileWhatExistsKeepsItsMode) {
    // Under umask 022 the defaults would be 0755 and 0644, so the 0700 and 0600 checked below must
    // come from the code, not from the mask.
    UsualUmask umask;
    TempDir dir;
    // Fresh folders and a fresh file.
    const auto fresh = dir.path() / "a" / "b" / "file";
    ASSERT_TRUE(write_private_file(fresh, "x"));
    EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
    EXPECT_EQ(mode_of(dir.path() / "a" / "b"), 0700u);
    EXPECT_EQ(mode_of(fresh), 0600u);
    EXPECT_EQ(read_text(fresh), "x");
    // An existing folder and file keep theirs.
    const auto shared = dir.path() / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0755);
    write_text(shared / "file", "old");
    ::chmod((shared / "file").c_str(), 0644);
    ASSERT_TRUE(write_private_file(shared / "file", "new"));
    EXPECT_EQ(mode_of(shared), 0755u);
    EXPECT_EQ(mode_of(shared / "file"), 0644u);
    EXPECT_EQ(read_text(shared / "file"), "new");
    // The opener makes files the same way.
    auto opened = open_regular_file(shared / "appended", O_WRONLY | O_APPEND | O_CREAT);
    ASSERT_TRUE(opened) << opened.error().text;
    EXPECT_EQ(mode_of(shared / "appended"), 0600u);
}

}  // namespace
}  // namespace quill::platform
