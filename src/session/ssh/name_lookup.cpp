#include "session/ssh/name_lookup.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include <asio/execution_context.hpp>
#include <asio/ip/address.hpp>

namespace quill::session::ssh {

namespace detail {

class LookupService;

// One lookup, shared by its waiter (through the cancellation slot) and the service.
struct Lookup {
    std::string host;
    std::string port;
    // Empty once answered or abandoned. Guarded by the service's lock.
    LookupDone done;
    // Set once queued; the service outlives every waiter that can abandon the lookup.
    LookupService* service = nullptr;
};

}  // namespace detail

namespace {

// The resolver's failure codes as Asio's own resolver reports them, so the texts that reach the
// user stay the same.
asio::error_code lookup_error(int code, int system_error) {
    switch (code) {
        case EAI_AGAIN: return asio::error::host_not_found_try_again;
        case EAI_BADFLAGS: return asio::error::invalid_argument;
        case EAI_FAIL: return asio::error::no_recovery;
        case EAI_FAMILY: return asio::error::address_family_not_supported;
        case EAI_MEMORY: return asio::error::no_memory;
        case EAI_NONAME:
        case EAI_ADDRFAMILY:
        case EAI_NODATA: return asio::error::host_not_found;
        case EAI_SERVICE: return asio::error::service_not_found;
        case EAI_SOCKTYPE: return asio::error::socket_type_not_supported;
        default: return {system_error, asio::error::get_system_category()};
    }
}

struct Answer {
    asio::error_code error;
    Endpoints found;
};

// The blocking lookup itself, with the flags Asio's resolver uses by default: stream sockets,
// and only address families this machine has configured.
Answer resolve(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0) return {lookup_error(rc, errno), {}};
    Answer answer;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
        asio::ip::tcp::endpoint endpoint;
        if (entry->ai_addrlen > endpoint.capacity()) continue;
        std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
        endpoint.resize(entry->ai_addrlen);
        answer.found.push_back(endpoint);
    }
    ::freeaddrinfo(list);
    if (answer.found.empty()) answer.error = asio::error::host_not_found;
    return answer;
}

}  // namespace

namespace detail {

// Owns the lookup threads of one I/O context: started on demand up to `lookup_threads`, idle
// ones wait for the next lookup, and all are joined when the context is destroyed. A thread
// caught in a lookup that never ends holds that up until the system resolver gives up.
class LookupService final : public asio::execution_context::service {
public:
    static asio::execution_context::id id;

    explicit LookupService(asio::execution_context& context) : asio::execution_context::service(context) {}
    LookupService(const LookupService&) = delete;
    LookupService& operator=(const LookupService&) = delete;
    ~LookupService() override { join_threads(); }

    void start(const std::shared_ptr<Lookup>& lookup) {
        LookupDone refused;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                refused = std::move(lookup->done);
            } else {
                lookup->service = this;
                waiting_.push_back(lookup);
                pending_.push_back(lookup);
                if (idle_ == 0 && threads_.size() < lookup_threads) {
                    add_thread();
                } else {
                    wake_.notify_one();
                }
            }
        }
        // Destroyed outside the lock: it holds the waiter, whose end may abandon a lookup.
        refused = nullptr;
    }

    void abandon(const std::shared_ptr<Lookup>& lookup) {
        LookupDone done;
        {
            std::lock_guard lock(mutex_);
            done = take(*lookup);
            if (done) done(asio::error::operation_aborted, {});
        }
    }

private:
    // The context is going away: every waiter still pending is destroyed unanswered, as Asio's
    // own services do with their operations, and the threads stop after their current lookup.
    void shutdown() override {
        std::vector<LookupDone> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (auto& lookup : pending_) {
                if (lookup->done) dropped.push_back(std::move(lookup->done));
                lookup->done = nullptr;
            }
            pending_.clear();
            waiting_.clear();
        }
        wake_.notify_all();
        dropped.clear();
    }

    void join_threads() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

    // With the lock held. A thread that cannot be made leaves the lookup to those there are;
    // with none at all it stays queued until its waiter's time limit gives up on it.
    void add_thread() {
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
        }
    }

    // With the lock held: the lookup's waiter, taken out, and the lookup no longer pending.
    LookupDone take(Lookup& lookup) {
        LookupDone done = std::move(lookup.done);
        lookup.done = nullptr;
        pending_.remove_if([&](const std::shared_ptr<Lookup>& entry) { return entry.get() == &lookup; });
        return done;
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            --idle_;
            if (stopping_) return;
            std::shared_ptr<Lookup> lookup = std::move(waiting_.front());
            waiting_.pop_front();
            // Abandoned while it waited for a thread.
            if (!lookup->done) continue;

            lock.unlock();
            Answer answer = resolve(lookup->host, lookup->port);
            lock.lock();
            // Under the lock, so that a shutdown cannot pass between the look and the post.
            LookupDone done = take(*lookup);
            if (done && !stopping_) done(answer.error, std::move(answer.found));
            if (done) {
                lock.unlock();
                done = nullptr;
                lock.lock();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Lookup>> waiting_;  // for a thread
    std::list<std::shared_ptr<Lookup>> pending_;   // not yet answered, waiting or running
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

asio::execution_context::id LookupService::id;

std::shared_ptr<Lookup> start_lookup(asio::execution_context& context, std::string host, std::uint16_t port,
                                     LookupDone done) {
    auto lookup = std::make_shared<Lookup>(Lookup{std::move(host), std::to_string(port), std::move(done)});
    asio::error_code not_an_address;
    const auto address = asio::ip::make_address(lookup->host, not_an_address);
    if (!not_an_address) {
        LookupDone answer = std::move(lookup->done);
        lookup->done = nullptr;
        answer({}, Endpoints{asio::ip::tcp::endpoint(address, port)});
        return lookup;
    }
    asio::use_service<LookupService>(context).start(lookup);
    return lookup;
}

void abandon_lookup(const std::shared_ptr<Lookup>& lookup) {
    // One answered as an address never reached the service, and is no longer pending.
    if (lookup->service != nullptr) lookup->service->abandon(lookup);
}

}  // namespace detail

}  // namespace quill::session::ssh
