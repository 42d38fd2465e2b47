/*
 * Table-driven tests of find_program under the Linux and Windows PathRules, and of the two rule
 * helpers split_path_list and component_count. Each lookup test builds a TempDir tree of files,
 * folders and file modes. It then hands run_cases rows that name a program, a PATH, and the
 * tree-relative file expected or none. The rows encode the search: a bare name is tried beside the
 * running executable (never the executable itself) and then in each PATH entry in order, where an
 * empty entry means the current folder. A name with several components is resolved beside the
 * executable or in the current folder, never through PATH.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "session/local/program_lookup.hpp"
#include "support/temp_dir.hpp"

namespace quill::session::local {
namespace {

namespace fs = std::filesystem;

// One lookup row. A path of nullopt leaves PATH unset in the context, which differs from a PATH
// holding one empty entry. An expected of nullopt demands that find_program returns nothing.
// executable_known false leaves context.executable empty, so the beside-the-executable step has
// nothing to search.
struct LookupCase {
    const char* name;
    std::string program;
    std::optional<std::vector<std::string>> path;  // PATH entries, relative to the tree; none = unset
    std::optional<std::string> expected;           // relative to the tree; none = not found
    bool executable_known = true;
};

// Runs each case with the running executable at app/<self> and the current folder cwd/.
void run_cases(const test::TempDir& tree, const PathRules& rules, std::string_view self,
               const std::vector<LookupCase>& cases) {
    for (const auto& c : cases) {
        // Tags every failure below with the row's name, so a failing row in the long tables can be
        // told apart.
        SCOPED_TRACE(c.name);
        LookupContext context;
        // With self "quillbox" this is <tree>/app/quillbox, so "own folder" lookups look in app/
        // and the running file itself is app/quillbox.
        if (c.executable_known) context.executable = tree / ("app/" + std::string(self));
        context.current_dir = tree / "cwd";
        // Without this branch path_variable stays unset. Building "" instead would split into one
        // empty entry and search the current folder, as RuleParts shows for split_path_list("").
        if (c.path) {
            std::string list;
            for (std::size_t i = 0; i < c.path->size(); ++i) {
                // The separator goes before every entry but the first, empty ones included. So
                // {"bin1", ""} becomes "<tree>/bin1:" under Linux rules, an empty entry at the
                // end, and {"", "bin1"} becomes ":<tree>/bin1".
                if (i > 0) list += rules.list_separator;
                const auto& entry = (*c.path)[i];
                // "" stays empty; an entry starting with '"' is taken as written after the tree.
                if (entry.empty()) continue;
                // The quote is moved out in front of the whole absolute path. For the entry
                // "\"bin;1\"", substr(1) is bin;1" and the result is "<tree>/bin;1". The Windows
                // split can then keep the ';' inside one entry.
                if (entry.front() == '"') {
                    list += "\"" + (tree / entry.substr(1)).string();
                } else {
                    list += (tree / entry).string();
                }
            }
            context.path_variable = list;
        }
        auto found = find_program(c.program, context, rules);
        if (!c.expected) {
            // The streamed *found is evaluated only when the expectation fails, that is when found
            // holds a path, so it never dereferences an empty result.
            EXPECT_FALSE(found) << *found;
        } else {
            // ASSERT returns from run_cases, so a row that finds nothing when it should stops
            // every later row of the same table.
            ASSERT_TRUE(found);
            // Both sides are normalized so that a dot-relative result such as cwd/./local-only
            // compares equal to cwd/local-only.
            EXPECT_EQ(found->lexically_normal(), (tree / *c.expected).lexically_normal());
        }
    }
}

// Linux rules with the running executable at app/quillbox. Files made without a mode argument are
// runnable, and the 0644 and 0600 ones test the execute-bit rule.
TEST(ProgramLookup, LinuxRules) {
    test::TempDir tree;
    tree.file("app/quillbox");
    tree.file("app/tool");
    tree.file("app/sub/tool2");
    tree.file("bin1/tool");
    tree.file("bin1/prog");
    tree.file("bin1/rel/x");
    tree.file("bin1/rel/missing");
    tree.file("bin1/tool.exe.not");
    tree.folder("bin1/dirprog");
    tree.file("bin2/prog");
    tree.file("bin2/dirprog");
    tree.file("bin2/quillbox");
    tree.file("bin2/only2", "", 0644);  // found even without the execute bit: starting it fails
    // Files this process may not execute are no candidates of a search (beside the executable
    // or in PATH): they would hide a runnable file further on and then fail to start. (The
    // test runs as root, who may execute a file only when some execute bit is set.)
    tree.file("app/data", "", 0644);
    tree.file("bin1/data", "", 0644);
    tree.file("bin2/data");
    // The same name with and without execute bits in the two PATH folders: bin1's 0644 copy must
    // be passed over for bin2's 0755 one.
    tree.file("bin1/prog2", "", 0644);
    tree.file("bin2/prog2", "", 0755);
    // 0744 sets only the owner's execute bit, and that bit alone makes the file a candidate, so
    // bin1 wins over bin2.
    tree.file("bin1/owner-only", "", 0744);
    tree.file("bin2/owner-only");
    tree.file("bin2/plain", "", 0644);
    // Mode 0600 and no copy elsewhere: only a name with a folder part, "./plain-local", can reach
    // this file.
    tree.file("cwd/plain-local", "", 0600);
    tree.file("cwd/local-only");
    tree.file("cwd/rel/x");

    // Absolute paths can only be built at run time, once the temporary root is known. abs_missing
    // names a file that is never created, even though bin2 exists.
    const std::string abs_only2 = (tree / "bin2/only2").string();
    const std::string abs_missing = (tree / "bin2/nothing").string();
    run_cases(tree, PathRules::linux_rules(), "quillbox",
              {
                  {"own folder wins over PATH", "tool", {{"bin1"}}, "app/tool"},
                  {"own folder without PATH", "tool", std::nullopt, "app/tool"},
                  {"never the executable itself", "quillbox", {{"bin1", "bin2"}}, "bin2/quillbox"},
                  {"executable itself, nothing in PATH", "quillbox", {{"bin1"}}, std::nullopt},
                  {"PATH order", "prog", {{"bin1", "bin2"}}, "bin1/prog"},
                  {"PATH order reversed", "prog", {{"bin2", "bin1"}}, "bin2/prog"},
                  {"a folder is no candidate", "dirprog", {{"bin1", "bin2"}}, "bin2/dirprog"},
                  {"current folder not searched", "local-only", {{"bin1"}}, std::nullopt},
                  {"empty entry at the end", "local-only", {{"bin1", ""}}, "cwd/local-only"},
                  {"empty entry at the start", "local-only", {{"", "bin1"}}, "cwd/local-only"},
                  {"empty entry in between", "local-only", {{"bin1", "", "bin2"}}, "cwd/local-only"},
                  {"PATH unset", "prog", std::nullopt, std::nullopt},
                  {"executable unknown: step one skipped", "tool", {{"bin1"}}, "bin1/tool", false},
                  {"relative path skips PATH", "rel/x", {{"bin1"}}, "cwd/rel/x"},
                  {"relative path missing here", "rel/missing", {{"bin1"}}, std::nullopt},
                  {"dot-relative path", "./local-only", {{"bin1"}}, "cwd/local-only"},
                  {"several components beside the executable", "sub/tool2", {{"bin1"}}, "app/sub/tool2"},
                  {"no extensions under these rules", "tool.exe", {{"bin1"}}, std::nullopt},
                  {"absolute path", abs_only2, {{"bin1"}}, "bin2/only2"},
                  {"absolute path missing", abs_missing, {{"bin1", "bin2"}}, std::nullopt},
                  {"empty program", "", {{"bin1", ""}}, std::nullopt},
                  {"a file without execute bits hides nothing in PATH", "prog2", {{"bin1", "bin2"}}, "bin2/prog2"},
                  {"nor beside the executable", "data", {{"bin1", "bin2"}}, "bin2/data"},
                  {"one execute bit is enough", "owner-only", {{"bin1", "bin2"}}, "bin1/owner-only"},
                  {"and without a runnable one nothing is found", "plain", {{"bin1", "bin2"}}, std::nullopt},
                  {"a path names its file, runnable or not", "./plain-local", {{"bin1"}}, "cwd/plain-local"},
              });
}

TEST(ProgramLookup, WindowsRules) {
    test::TempDir tree;
    tree.file("app/quillbox.exe");
    tree.file("app/tool.exe");
    tree.file("app/sub/near.exe");
    tree.file("bin1/tool.exe");
    tree.file("bin2/quillbox.exe");
    tree.file("sys/notepad.exe");
    // sys2 holds both notepad and notepad.exe, so the name as written, tried first, must win.
    tree.file("sys2/notepad");
    tree.file("sys2/notepad.exe");
    tree.file("scripts/script.bat");
    tree.file("ext/x.com");
    tree.file("ext/x.bat");
    tree.file("ext/x.cmd");
    tree.file("ext2/y.exe");
    tree.file("ext2/y.com");
    // A folder that carries an extension is no candidate; the lookup must go on to dirs2/d.com.
    tree.folder("dirs/d.exe");
    tree.file("dirs2/d.com");
    // A folder whose name contains the Windows list separator, reachable only through a quoted
    // PATH entry.
    tree.file("bin;1/q.exe");
    tree.file("cwd/here.exe");
    // Same relative path under cwd and under bin1: a program with a folder part must resolve to
    // cwd/sub/tool.exe, not through PATH.
    tree.file("cwd/sub/tool.exe");
    tree.file("bin1/sub/tool.exe");
    tree.file("cwd/sub/near.exe");
    // Mode 0644 still counts under Windows rules, unlike under Linux rules.
    tree.file("plain/z.exe", "", 0644);

    run_cases(tree, PathRules::windows_rules(), "quillbox.exe",
              {
                  {"tool.exe beside the executable wins", "tool.exe", {{"bin1"}}, "app/tool.exe"},
                  {"step one adds no extension", "tool", {{"bin1"}}, "bin1/tool.exe"},
                  {"own name skipped beside the executable", "quillbox.exe", {{"bin2"}}, "bin2/quillbox.exe"},
                  {"plain name, then .exe", "notepad", {{"sys"}}, "sys/notepad.exe"},
                  {"plain name tried first", "notepad", {{"sys2"}}, "sys2/notepad"},
                  {"extension replaced, not appended", "script.py", {{"scripts"}}, "scripts/script.bat"},
                  {"com before bat and cmd", "x", {{"ext"}}, "ext/x.com"},
                  {"exe before com", "y", {{"ext2"}}, "ext2/y.exe"},
                  {"each entry fully before the next", "y", {{"ext", "ext2"}}, "ext2/y.exe"},
                  {"a folder is no candidate", "d", {{"dirs", "dirs2"}}, "dirs2/d.com"},
                  {"quoted entry keeps its separator", "q", {{"\"bin;1\""}}, "bin;1/q.exe"},
                  {"current folder only by empty entry", "here", {{"bin1"}}, std::nullopt},
                  {"empty entry", "here", {{"bin1", ""}}, "cwd/here.exe"},
                  {"sub path: current folder, not PATH", "sub/tool.exe", {{"bin1"}}, "cwd/sub/tool.exe"},
                  {"sub path: beside the executable first", "sub/near.exe", {{"bin1"}}, "app/sub/near.exe"},
                  {"backslash separates components", "sub\\tool.exe", {{"bin1"}}, std::nullopt},
                  {"PATH unset", "notepad", std::nullopt, std::nullopt},
                  {"no execute bits needed", "z", {{"plain"}}, "plain/z.exe"},
              });
}

TEST(ProgramLookup, RuleParts) {
    auto linux_rules = PathRules::linux_rules();
    auto windows_rules = PathRules::windows_rules();
    // Linux splits on ':' and keeps each empty piece. "a::b:" gives a, "", b and "", an empty
    // entry between and one at the end.
    EXPECT_EQ(linux_rules.split_path_list("a::b:"), (std::vector<std::string>{"a", "", "b", ""}));
    // An empty list is one empty entry, not none, so a set but empty PATH still searches the
    // current folder.
    EXPECT_EQ(linux_rules.split_path_list(""), (std::vector<std::string>{""}));
    // Under Linux rules ';' and quotes are ordinary characters, so the whole text is one entry.
    EXPECT_EQ(linux_rules.split_path_list("a;\"b\""), (std::vector<std::string>{"a;\"b\""}));
    // Windows splits on ';' outside quotes and drops the quote characters. "C:\b;c" stays whole,
    // ";;" yields an empty entry, and d"e" becomes de.
    EXPECT_EQ(windows_rules.split_path_list("C:\\a;\"C:\\b;c\";;d\"e\""),
              (std::vector<std::string>{"C:\\a", "C:\\b;c", "", "de"}));

    struct Count {
        const char* program;
        std::size_t linux_count;
        std::size_t windows_count;
    };
    // Counts per rule set: "" has 0 and a plain name 1. A trailing slash adds none ("prog/" is 1),
    // and "a//b" and "a/./b" are both 2. Backslash and drive forms count more only under Windows:
    // "sub\tool.exe" is 1 against 2, and "C:\tool" is 1 against 3.
    for (auto c : {Count{"prog", 1, 1}, Count{"", 0, 0}, Count{"a/b", 2, 2}, Count{"/bin", 2, 2}, Count{"./prog", 2, 2},
                   Count{"a/./b", 2, 2}, Count{"a//b", 2, 2}, Count{"sub\\tool.exe", 1, 2}, Count{"C:tool", 1, 2},
                   Count{"C:\\tool", 1, 3}, Count{"prog/", 1, 1}}) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(linux_rules.component_count(c.program), c.linux_count);
        EXPECT_EQ(windows_rules.component_count(c.program), c.windows_count);
    }
}

}  // namespace
}  // namespace quill::session::local
