/*
 * One mutex-guarded ReplyState is shared through a shared_ptr by a sender and a receiver. deliver
 * records the first answer and runs any registered callback on the answering thread. The receiver
 * either polls or registers a callback that runs at once if the answer is already known.
 * Destroying or overwriting a sender that still holds state delivers false.
 */
#include "session/reply.hpp"

#include <mutex>

namespace quill::session {

namespace detail {
struct ReplyState {
    std::mutex mutex;
    std::optional<bool> answer;
    std::function<void(bool)> callback;
};
}  // namespace detail

namespace {

// Records the answer if none is recorded yet and runs a waiting callback outside the lock, so
// the callback may take locks of its own or touch this state again.
void deliver(detail::ReplyState& state, bool yes) {
    std::function<void(bool)> callback;
    {
        std::lock_guard lock(state.mutex);
        // Only the first answer is kept; a later delivery returns without running anything.
        if (state.answer) return;
        state.answer = yes;
        callback = std::move(state.callback);
        state.callback = nullptr;
    }
    if (callback) callback(yes);
}

}  // namespace

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
    if (this != &other) {
        if (state_) deliver(*state_, false);
        state_ = std::move(other.state_);
    }
    return *this;
}

ReplySender::~ReplySender() {
    if (state_) deliver(*state_, false);
}

void ReplySender::send(bool yes) {
    if (!state_) return;
    // Moving the state out first leaves this sender without state, so its destructor delivers
    // nothing more.
    auto state = std::move(state_);
    deliver(*state, yes);
}

ReplyReceiver& ReplyReceiver::operator=(ReplyReceiver&& other) noexcept {
    if (this != &other) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            state_->callback = nullptr;
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

ReplyReceiver::~ReplyReceiver() {
    if (!state_) return;
    // The callback is taken out under the lock but destroyed after the lock is released, so
    // whatever its captures release runs unlocked.
    std::function<void(bool)> dropped;
    {
        std::lock_guard lock(state_->mutex);
        dropped = std::move(state_->callback);
        state_->callback = nullptr;
    }
}

std::optional<bool> ReplyReceiver::try_get() const {
    // A receiver without state, default-built or moved-from, reports false, as if the sender had
    // been dropped.
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->answer;
}

void ReplyReceiver::on_reply(std::function<void(bool)> callback) {
    if (!callback) return;
    if (!state_) {
        callback(false);
        return;
    }
    std::optional<bool> known;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->answer) {
            known = state_->answer;
        } else {
            state_->callback = std::move(callback);
        }
    }
    if (known) callback(*known);
}

std::pair<ReplySender, ReplyReceiver> reply_channel() {
    auto state = std::make_shared<detail::ReplyState>();
    return {ReplySender(state), ReplyReceiver(state)};
}

}  // namespace quill::session
