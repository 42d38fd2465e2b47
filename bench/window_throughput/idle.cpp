#include "idle.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "support/cpu_time.hpp"
#include "support/watch.hpp"

namespace quill::bench {

namespace {

constexpr auto start_limit = std::chrono::seconds(30);
constexpr auto settle_time = std::chrono::seconds(2);
constexpr auto watched_time = std::chrono::seconds(10);
// The terminal's background (#181818) under the card's black veil at alpha 170.
constexpr std::uint32_t veiled_background = 0x080808;
constexpr int veil_distance = 12;

// A loopback port that refuses every connection: bound but never listening, and held for as
// long as it is wanted, so that no other program takes it meanwhile.
class ClosedPort {
public:
    ClosedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~ClosedPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    // 0 when no port could be had.
    int number() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The share of a core the process uses over the watched time, after it has settled.
std::optional<double> watched_cpu(pid_t pid) {
    std::this_thread::sleep_for(settle_time);
    const auto before = process_cpu_time(pid);
    std::this_thread::sleep_for(watched_time);
    const auto after = process_cpu_time(pid);
    if (!before || !after) return std::nullopt;
    return percent_of_core(*after - *before, watched_time);
}

// Whether the window shows the veil a card lays over the terminal, an eighth in from its top left
// corner: away from the cursor in the first cell and from the card in the middle.
bool shows_veil(VirtualDisplay& display, Window window) {
    auto area = display.area_of(window);
    if (!area) return false;
    auto spot = display.capture(Rect{area->x + area->width / 8, area->y + area->height / 8, 1, 1});
    return spot && colour_distance(spot->at(0, 0), veiled_background) <= veil_distance;
}

}  // namespace

void idle_window(VirtualDisplay& display, const Terminals& terminals, const std::string& who, const Grid& grid,
                 Measure& cpu, Measure& rss) {
    auto fail = [&](const std::string& why) {
        cpu.fail(who, why);
        rss.fail(who, why);
    };
    const Launch l = terminals.launch(who, "exec sleep 3600", grid);
    if (!display.wait_for_no_window(Clock::now() + start_limit)) return fail("the last window stayed");
    Child child(l.argv, l.env);
    if (!child.started() || !display.wait_for_window(Clock::now() + start_limit)) return fail("no window");
    const auto share = watched_cpu(child.pid());
    const auto memory = resident_mib(child.pid());
    if (!share || !memory) return fail("the window did not stay up");
    cpu.add(who, 0, *share);
    rss.add(who, 0, *memory);
}

void card_window(VirtualDisplay& display, const Terminals& terminals, const Grid& grid, Measure& cpu) {
    const std::string who = "quill";
    ClosedPort port;
    if (port.number() == 0) return cpu.fail(who, "no loopback port to refuse the login");
    auto l = terminals.card_app(grid, port.number());
    if (!l) return cpu.fail(who, l.error());
    if (!display.wait_for_no_window(Clock::now() + start_limit)) return cpu.fail(who, "the last window stayed");
    Child child(l->argv, l->env);
    const auto deadline = Clock::now() + start_limit;
    auto window = child.started() ? display.wait_for_window(deadline) : std::nullopt;
    if (!window) return cpu.fail(who, "no window");
    while (!shows_veil(display, *window)) {
        if (Clock::now() >= deadline) return cpu.fail(who, "no card on screen");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto share = watched_cpu(child.pid());
    if (!share) return cpu.fail(who, "the window did not stay up");
    if (!shows_veil(display, *window)) return cpu.fail(who, "the card went away");
    Watch(display, *window, "card-" + grid_name(grid)).keep_window("window");
    cpu.add(who, 0, *share);
}

}  // namespace quill::bench
