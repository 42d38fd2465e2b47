#pragma once
// A one-shot yes/no answer travelling from the window thread back to a waiting session: the
// trust question for an unknown server key carries one. The asking side (ReplyReceiver) learns
// the answer exactly once, either by a completion callback or by polling; an answering side
// (ReplySender) released without answering counts as "no".

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quill::session {

namespace detail {
struct ReplyState;
}

class ReplyReceiver;

// The answering end, held by the shell. Move-only; answers at most once.
class ReplySender {
public:
    ReplySender() = default;  // an end with nothing behind it: sending does nothing
    ReplySender(ReplySender&& other) noexcept = default;
    ReplySender& operator=(ReplySender&& other) noexcept;
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender();  // an unanswered end answers "no"

    // Delivers the answer; a second call, or a call on a moved-from end, does nothing.
    void send(bool yes);
    // Whether this end can still answer.
    bool pending() const { return state_ != nullptr; }

private:
    friend std::pair<ReplySender, ReplyReceiver> reply_channel();
    explicit ReplySender(std::shared_ptr<detail::ReplyState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ReplyState> state_;
};

// The asking end, held by the session. Move-only.
class ReplyReceiver {
public:
    ReplyReceiver() = default;
    ReplyReceiver(ReplyReceiver&& other) noexcept = default;
    ReplyReceiver& operator=(ReplyReceiver&& other) noexcept;
    ReplyReceiver(const ReplyReceiver&) = delete;
    ReplyReceiver& operator=(const ReplyReceiver&) = delete;
    ~ReplyReceiver();  // forgets a callback not yet run

    // Non-blocking: the answer once given (false when the sender was dropped), else nothing.
    std::optional<bool> try_get() const;

    // Registers the completion callback. It is called exactly once: at once on this thread when
    // the answer is already known, otherwise on whichever thread answers or drops the sender.
    // Releasing this receiver first cancels a callback that has not started; the callback must
    // own whatever it touches. Only one callback may be registered; a later one replaces it.
    void on_reply(std::function<void(bool)> callback);

private:
    friend std::pair<ReplySender, ReplyReceiver> reply_channel();
    explicit ReplyReceiver(std::shared_ptr<detail::ReplyState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ReplyState> state_;
};

std::pair<ReplySender, ReplyReceiver> reply_channel();

}  // namespace quill::session
