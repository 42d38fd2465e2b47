#pragma once
// Looks through a running process's memory for secrets it should no longer hold: every page of
// its private readable mappings that holds data the process wrote (in memory or swapped out),
// read through /proc/PID/mem (which needs the right to trace the process; the tests run as
// root). A text is looked for as UTF-8 and as the 16- and 32-bit forms that toolkits keep typed
// characters in.
//
// Only such pages can hold what the user typed. Pages never touched read as zeros: reading them
// would make the kernel map each one, and a sanitized build reserves terabytes of shadow that
// way. A file's pages that the process never wrote hold the file's own bytes (the program's
// constants, where a sanitized build keeps tables full of digits). Shared mappings are files and
// segments the process shares with others (fonts, the screen's pixels).

#include <fcntl.h>
#include <sys/ioctl.h>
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

struct PageRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

// The kernel's query for the pages of a range that hold data (Linux 6.7 and later); the
// system headers of older releases do not declare it yet.
namespace pagemap_scan {
struct Arg {
    std::uint64_t size, flags, start, end, walk_end, vec, vec_len, max_pages, category_inverted, category_mask,
        category_anyof_mask, return_mask;
};
struct Region {
    std::uint64_t start, end, categories;
};
constexpr unsigned long request = _IOWR('f', 16, Arg);
constexpr std::uint64_t file = 1 << 2, present = 1 << 3, swapped = 1 << 4;
}  // namespace pagemap_scan

inline void add_range(std::vector<PageRange>& ranges, std::uintptr_t start, std::uintptr_t end) {
    if (!ranges.empty() && ranges.back().end == start) {
        ranges.back().end = end;
    } else {
        ranges.push_back({start, end});
    }
}

// The pages of [start, end) that hold data the process wrote, in memory or swapped out (and so
// not a file's own page), as ranges, from the process's pagemap: by the kernel's scan where it
// has one, else entry by entry (slow over the terabytes a sanitized build reserves, but the same
// answer).
inline std::vector<PageRange> pages_with_data(int pagemap, std::uintptr_t start, std::uintptr_t end) {
    std::vector<PageRange> ranges;
    std::vector<pagemap_scan::Region> found(256);
    for (std::uintptr_t at = start; at < end;) {
        pagemap_scan::Arg arg{.size = sizeof(pagemap_scan::Arg), .flags = 0, .start = at, .end = end, .walk_end = 0,
                              .vec = reinterpret_cast<std::uintptr_t>(found.data()), .vec_len = found.size(),
                              .max_pages = 0, .category_inverted = pagemap_scan::file,
                              .category_mask = pagemap_scan::file,
                              .category_anyof_mask = pagemap_scan::present | pagemap_scan::swapped,
                              .return_mask = pagemap_scan::file | pagemap_scan::present | pagemap_scan::swapped};
        const int count = ::ioctl(pagemap, pagemap_scan::request, &arg);
        if (count < 0) {
            if (at == start) break;  // no such query here: read the entries below
            return ranges;
        }
        for (int i = 0; i < count; ++i) add_range(ranges, found[i].start, found[i].end);
        if (count == 0 || arg.walk_end <= at) return ranges;
        at = arg.walk_end;
        if (at >= end) return ranges;
    }
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::vector<std::uint64_t> entries(1 << 16);
    for (std::uintptr_t at = start; at < end;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uintptr_t>((end - at) / page, entries.size()));
        const ssize_t got = ::pread(pagemap, entries.data(), want * sizeof(std::uint64_t),
                                    static_cast<off_t>(at / page * sizeof(std::uint64_t)));
        if (got <= 0) break;
        const std::size_t n = static_cast<std::size_t>(got) / sizeof(std::uint64_t);
        for (std::size_t i = 0; i < n; ++i) {
            // Bit 63: present, 62: swapped, 61: a file's page (or shared).
            const bool written = (entries[i] >> 62) != 0 && ((entries[i] >> 61) & 1) == 0;
            if (written) add_range(ranges, at + i * page, at + (i + 1) * page);
        }
        at += n * page;
    }
    return ranges;
}

// Every place in `pid`'s private readable memory that holds one of `needles`.
inline std::vector<MemoryHit> scan_memory(pid_t pid, const std::vector<Needle>& needles) {
    std::vector<MemoryHit> hits;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return hits;
    const int pagemap = ::open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) {
        ::close(mem);
        return hits;
    }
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
        if (perms.size() < 4 || perms[0] != 'r' || perms[3] != 'p' || path == "[vvar]" || path == "[vsyscall]")
            continue;
        const auto dash = range.find('-');
        const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        for (const PageRange& pages : pages_with_data(pagemap, start, end)) {
            // Read in chunks that overlap by the longest needle, so nothing straddles unseen.
            for (std::uintptr_t at = pages.start; at < pages.end; at += chunk) {
                const std::size_t want =
                    static_cast<std::size_t>(std::min<std::uintptr_t>(pages.end - at, chunk + longest));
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
    }
    ::close(pagemap);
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
