// Reading a file a line at a time within limits: lines as they are in the file, a line or a file
// over its limit refused with its reason, nothing waited on.

#include "platform/line_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"

namespace quill::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

struct Read {
    std::vector<std::string> lines;
    std::optional<std::string> error;  // the failure that ended the reading
};

// Drives one reader to its end. The result stops at an opening error, at the first line error, or
// at a success holding an empty optional, which marks the end of the file.
Read read_lines(const fs::path& path, LineLimits limits) {
    Read read;
    auto reader = LineReader::open(path, limits);
    if (!reader) {
        read.error = reader.error().text;
        return read;
    }
    while (true) {
        auto line = reader->next();
        if (!line) {
            read.error = line.error().text;
            // It stays failed.
            EXPECT_FALSE(reader->next());
            return read;
        }
        if (!*line) return read;
        read.lines.emplace_back(**line);
    }
}

TEST(LineReader, LinesKeepTheirLineFeedsAndStayWithinTheLimits) {
    TempDir dir;
    // Eight is the most bytes a line may have, its line feed counted; 64 is the most a file may
    // have. So "12345678" is accepted as a last line, while "12345678\n" is 9 bytes and refused.
    const LineLimits limits{8, 64};
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> lines;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"empty", "", {}, std::nullopt},
        {"lines", "a\n\nbc\r\n", {"a\n", "\n", "bc\r\n"}, std::nullopt},
        {"last line without a line feed", "a\nbc", {"a\n", "bc"}, std::nullopt},
        {"lines of the limit", "1234567\n12345678", {"1234567\n", "12345678"}, std::nullopt},
        {"a line feed past the limit", "a\n12345678\n", {"a\n"}, "a line is longer than 8 bytes"},
        {"a last line past the limit", "a\n123456789", {"a\n"}, "a line is longer than 8 bytes"},
        {"a long line with no end", std::string(40, 'x') + "\n", {}, "a line is longer than 8 bytes"},
        {"a file of the limit", std::string(8, '\n') + std::string(7, 'y') + "\n" + std::string(48, '\n'),
         [] {
             // Eight line feeds, then 7 y's and a line feed, then 48 line feeds: 8 + 8 + 48 = 64
             // bytes, exactly the file limit. Sixty-five line feeds go one byte over.
             std::vector<std::string> lines(8, "\n");
             lines.push_back("yyyyyyy\n");
             lines.insert(lines.end(), 48, "\n");
             return lines;
         }(),
         std::nullopt},
        {"a file past the limit", std::string(65, '\n'), {}, "file is larger than 64 bytes"},
    };
    for (const auto& c : cases) {
        // The same file is rewritten for each case.
        write_text(dir.path() / "file", c.content);
        const Read read = read_lines(dir.path() / "file", limits);
        EXPECT_EQ(read.lines, c.lines) << c.what;
        EXPECT_EQ(read.error, c.error) << c.what;
    }
}

TEST(LineReader, ManyLinesAcrossTheBufferComeOutWhole) {
    TempDir dir;
    std::string content;
    std::vector<std::string> expected;
    for (int i = 0; i < 5000; ++i) {
        // Line i holds i % 61 letters plus a line feed, so it is at most 61 bytes, under the
        // 64-byte line limit. About 155000 bytes in all, under 1 MiB, with lines crossing wherever
        // the reader's buffer ends.
        expected.push_back(std::string(static_cast<std::size_t>(i % 61), 'a' + static_cast<char>(i % 26)) + "\n");
        content += expected.back();
    }
    write_text(dir.path() / "file", content);
    const Read read = read_lines(dir.path() / "file", LineLimits{64, std::size_t{1} << 20});
    EXPECT_EQ(read.error, std::nullopt);
    EXPECT_EQ(read.lines, expected);
}

TEST(LineReader, AHugeSparseFileIsRefusedAtOnceAndAFileThatGrowsPastTheLimitWhenItGetsThere) {
    TempDir dir;
    // A 64 GiB sparse file is refused from its size alone, since reading it would take far too
    // long.
    test::make_sparse_file(dir.path() / "sparse", std::uintmax_t{64} << 30);
    EXPECT_EQ(read_lines(dir.path() / "sparse", LineLimits{64 << 10, std::size_t{128} << 20}).error,
              "file is larger than 128 MiB");
    // Below the file limit its zeros are one line without end.
    test::make_sparse_file(dir.path() / "zeros", std::uintmax_t{100} << 20);
    // At 100 MiB the file is under the 128 MiB limit, but its zeros hold no line feed, so the
    // first line passes 64 KiB.
    EXPECT_EQ(read_lines(dir.path() / "zeros", LineLimits{64 << 10, std::size_t{128} << 20}).error,
              "a line is longer than 64 KiB");

    // Within the limit when opened, past it while read.
    write_text(dir.path() / "growing", "a\n");
    auto reader = LineReader::open(dir.path() / "growing", LineLimits{8, 16});
    ASSERT_TRUE(reader);
    // After opening, the file grows to 20 bytes, past the 16-byte file limit it was within when
    // opened.
    write_text(dir.path() / "growing", std::string(20, '\n'));
    std::size_t lines = 0;
    std::optional<std::string> error;
    while (true) {
        auto line = reader->next();
        if (!line) {
            error = line.error().text;
            break;
        }
        if (!*line) break;
        ++lines;
    }
    // Each line is a single line feed, so no more than 16 can be given before the limit is
    // reached.
    EXPECT_LE(lines, 16u);
    EXPECT_EQ(error, "file is larger than 16 bytes");
}

TEST(LineReader, OpensOnlyRegularFilesWithoutWaiting) {
    TempDir dir;
    const auto fifo = dir.path() / "fifo";
    ASSERT_TRUE(test::make_fifo(fifo));
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    const std::pair<fs::path, std::string> cases[] = {
        {dir.path() / "missing", "No such file or directory"},
        {dir.path(), "Is a directory"},
        {fifo, "not a regular file"},
        {dir.path() / "zero", "not a regular file"},
    };
    for (const auto& [path, text] : cases) {
        // The helper fails if opening would wait on the pipe, so a hang shows up as a failure and
        // not as a stuck test.
        const auto opened = test::without_waiting_on(fifo, [&] { return LineReader::open(path, LineLimits{8, 64}); });
        ASSERT_TRUE(opened) << path << ": waited";
        ASSERT_FALSE(*opened) << path;
        // Only the missing path finds nothing there; every other case opened something and then
        // refused it.
        EXPECT_EQ(opened->error().opened, path != dir.path() / "missing") << path;
        EXPECT_EQ(opened->error().text, text) << path;
    }
}

}  // namespace
}  // namespace quill::platform
