#include "session/ssh/name_lookup.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <signal.h>

#include <cstring>
#include <mutex>

#include <asio/execution_context.hpp>
#include <asio/ip/address.hpp>

namespace quill::session::ssh {

namespace detail {

// One lookup, shared by its waiter (through the cancellation slot), the service and the
// resolver. The resolver's request points into it, so it keeps itself alive (`self`) until the
// resolver has told its answer, however long after its waiter gave up.
struct Lookup {
    std::string host;
    std::string port;
    std::mutex mutex;
    // Empty once answered or abandoned, or once the context went away.
    LookupDone done;
    addrinfo hints{};
    gaicb request{};
    std::shared_ptr<Lookup> self;
};

}  // namespace detail

namespace {

// The resolver's failure codes as Asio's own resolver reports them, so the texts that reach the
// user stay the same.
asio::error_code lookup_error(int code) {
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
        default: return asio::error::host_not_found_try_again;
    }
}

struct Answer {
    asio::error_code error;
    Endpoints found;
};

// The TCP addresses of a finished request.
Answer answer_of(gaicb& request) {
    const int rc = ::gai_error(&request);
    if (rc != 0) return {lookup_error(rc), {}};
    Answer answer;
    for (const addrinfo* entry = request.ar_result; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
        asio::ip::tcp::endpoint endpoint;
        if (entry->ai_addrlen > endpoint.capacity()) continue;
        std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
        endpoint.resize(entry->ai_addrlen);
        answer.found.push_back(endpoint);
    }
    if (request.ar_result != nullptr) ::freeaddrinfo(request.ar_result);
    request.ar_result = nullptr;
    if (answer.found.empty()) answer.error = asio::error::host_not_found;
    return answer;
}

// On the resolver's thread, once the lookup has ended: the answer goes to a waiter still there.
void on_resolved(sigval value) {
    auto* lookup = static_cast<detail::Lookup*>(value.sival_ptr);
    std::shared_ptr<detail::Lookup> keep = std::move(lookup->self);
    Answer answer = answer_of(lookup->request);
    detail::LookupDone done;
    {
        std::lock_guard lock(lookup->mutex);
        done = std::move(lookup->done);
        lookup->done = nullptr;
        if (done) done(answer.error, std::move(answer.found));
    }
}

}  // namespace

namespace detail {

// The lookups of one I/O context that may still answer. The resolver runs them on threads of
// its own, which end with the process: none of them is joined, so a name server that never
// answers holds up neither a waiter nor the program's exit. When the context goes away, every
// waiter still pending is destroyed unanswered, as Asio's own services do with their operations.
class LookupService final : public asio::execution_context::service {
public:
    static asio::execution_context::id id;

    explicit LookupService(asio::execution_context& context) : asio::execution_context::service(context) {}
    LookupService(const LookupService&) = delete;
    LookupService& operator=(const LookupService&) = delete;

    void start(const std::shared_ptr<Lookup>& lookup) {
        LookupDone refused;
        {
            std::lock_guard lock(mutex_);
            std::erase_if(pending_, [](const std::weak_ptr<Lookup>& entry) { return entry.expired(); });
            if (stopping_) {
                refused = std::move(lookup->done);
            } else {
                pending_.push_back(lookup);
                lookup->hints.ai_family = AF_UNSPEC;
                lookup->hints.ai_socktype = SOCK_STREAM;
                lookup->hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
                lookup->request.ar_name = lookup->host.c_str();
                lookup->request.ar_service = lookup->port.c_str();
                lookup->request.ar_request = &lookup->hints;
                lookup->self = lookup;
                sigevent notify{};
                notify.sigev_notify = SIGEV_THREAD;
                notify.sigev_value.sival_ptr = lookup.get();
                notify.sigev_notify_function = on_resolved;
                gaicb* list[] = {&lookup->request};
                const int rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, &notify);
                if (rc != 0) {
                    lookup->self.reset();
                    std::lock_guard answer_lock(lookup->mutex);
                    refused = std::move(lookup->done);
                    lookup->done = nullptr;
                    if (refused) refused(lookup_error(rc), {});
                }
            }
        }
        // Destroyed outside the lock: it holds the waiter, whose end may abandon a lookup.
        refused = nullptr;
    }

private:
    void shutdown() override {
        std::vector<LookupDone> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (auto& entry : pending_) {
                auto lookup = entry.lock();
                if (!lookup) continue;
                std::lock_guard answer_lock(lookup->mutex);
                if (lookup->done) dropped.push_back(std::move(lookup->done));
                lookup->done = nullptr;
            }
            pending_.clear();
        }
        dropped.clear();
    }

    std::mutex mutex_;
    std::vector<std::weak_ptr<Lookup>> pending_;
    bool stopping_ = false;
};

asio::execution_context::id LookupService::id;

std::shared_ptr<Lookup> start_lookup(asio::execution_context& context, std::string host, std::uint16_t port,
                                     LookupDone done) {
    auto lookup = std::make_shared<Lookup>();
    lookup->host = std::move(host);
    lookup->port = std::to_string(port);
    lookup->done = std::move(done);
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
    LookupDone done;
    {
        std::lock_guard lock(lookup->mutex);
        done = std::move(lookup->done);
        lookup->done = nullptr;
        if (done) done(asio::error::operation_aborted, {});
    }
}

}  // namespace detail

}  // namespace quill::session::ssh
