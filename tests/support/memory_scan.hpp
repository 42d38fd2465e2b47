#pragma once
// Looks through a running process's memory for secrets it should no longer hold: every readable
// mapping of /proc/PID/maps, read through /proc/PID/mem (which needs the right to trace the
// process; the tests run as root). A text is looked for as UTF-8 and as the 16- and 32-bit forms
// that toolkits keep typed characters in.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quill::test {

struct MemoryHit {
    std::string what;      // the needle's name and encoding
    std::uintptr_t address = 0;
    std::string mapping;   // the maps line's path, or "[anonymous]"
    std::uintptr_t mapping_start = 0;
    std::string around;    // the bytes around the hit, printable ones as they are, others as dots
};

struct Needle {
    std::string name;
    std::string bytes;
};

// `text` as UTF-8, and widened to 16 and 32 bits (ASCII texts only).
inline std::vector<Needle> needle_forms(const std::string& name, const std::string& text) {
    std::vector<Needle> forms{{name + " (utf-8)", text}};
    std::string wide16, wide32;
    for (char c : text) {
        wide16 += c;
        wide16 += '\0';
        wide32 += c;
        wide32.append(3, '\0');
    }
    forms.push_back({name + " (16-bit)", wide16});
    forms.push_back({name + " (32-bit)", wide32});
    return forms;
}

inline std::string printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
    return out;
}

// Every place in `pid`'s readable memory that holds one of `needles`.
inline std::vector<MemoryHit> scan_memory(pid_t pid, const std::vector<Needle>& needles) {
    std::vector<MemoryHit> hits;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return hits;
    std::size_t longest = 0;
    for (const Needle& n : needles) longest = std::max(longest, n.bytes.size());
    std::string line;
    constexpr std::size_t chunk = 1 << 20;
    std::vector<char> buf(chunk + longest);
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode, path;
        fields >> range >> perms >> offset >> dev >> inode;
        std::getline(fields >> std::ws, path);
        if (perms.empty() || perms[0] != 'r' || path == "[vvar]" || path == "[vsyscall]") continue;
        const auto dash = range.find('-');
        const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // Read in chunks that overlap by the longest needle, so nothing straddles unseen.
        for (std::uintptr_t at = start; at < end; at += chunk) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uintptr_t>(end - at, chunk + longest));
            const ssize_t got = ::pread(mem, buf.data(), want, static_cast<off_t>(at));
            if (got <= 0) break;
            const std::string_view data(buf.data(), static_cast<std::size_t>(got));
            for (const Needle& n : needles) {
                for (std::size_t pos = data.find(n.bytes); pos != std::string_view::npos && pos < chunk;
                     pos = data.find(n.bytes, pos + 1)) {
                    const std::size_t from = pos >= 32 ? pos - 32 : 0;
                    hits.push_back({n.name, at + pos, path.empty() ? "[anonymous]" : path, start,
                                    printable(std::string(data.substr(from, n.bytes.size() + 64)))});
                }
            }
        }
    }
    ::close(mem);
    return hits;
}

inline std::string describe(const std::vector<MemoryHit>& hits) {
    std::string out;
    for (const MemoryHit& h : hits) {
        char address[64];
        std::snprintf(address, sizeof address, "0x%llx (+0x%llx)", static_cast<unsigned long long>(h.address),
                      static_cast<unsigned long long>(h.address - h.mapping_start));
        out += h.what + " at " + address + " in " + h.mapping + ": " + h.around + "\n";
    }
    return out;
}

}  // namespace quill::test
