#pragma once
// Stopping a program in the middle of writing a file, the way a crash or a kill does: the work
// runs in a child process, which is killed (SIGKILL, nothing can tidy up) at the first moment a
// file in the folder is seen holding part of what is being written.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>

namespace quill::test {

enum class KillResult {
    killed_mid_write,  // a file held some but not all of `final_size` bytes when it was killed
    finished,          // the work ended before a part was seen
    failed,            // no child, or it did not end
};

// Runs `work` in a child process and watches `dir`. Only `work` runs in the child, which then
// leaves at once without running anything of the parent's.
inline KillResult kill_mid_write(const std::filesystem::path& dir, std::uintmax_t final_size,
                                 const std::function<void()>& work,
                                 std::chrono::seconds limit = std::chrono::seconds(60)) {
    const pid_t child = ::fork();
    if (child < 0) return KillResult::failed;
    if (child == 0) {
        work();
        ::_exit(0);
    }
    const auto partly_written = [&] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            std::error_code size_ec;
            const auto size = std::filesystem::file_size(entry.path(), size_ec);
            if (!size_ec && size > 0 && size < final_size) return true;
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    KillResult result = KillResult::failed;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return KillResult::finished;
        if (partly_written()) {
            result = KillResult::killed_mid_write;
            break;
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return result;
}

}  // namespace quill::test
