// How much queued output a frame takes: in arrival order, up to the first event that is not
// output, and no longer than the frame's budget, the rest left queued for the next frame.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "session/event_channel.hpp"
#include "shell/app/output_feed.hpp"
#include "support/screen_util.hpp"

namespace quill::shell {
namespace {

using session::SessionEvent;
using session::SessionOutcome;
using Clock = std::chrono::steady_clock;

SessionEvent output(std::string_view text) {
    return SessionEvent::Output{std::vector<std::uint8_t>(text.begin(), text.end())};
}

struct Fixture {
    std::pair<session::EventSender, session::EventReceiver> channel = session::event_channel({});
    term::TermScreen screen = term::new_grid(2, 20);
    term::TermParser parser;

    FedOutput feed(Clock::time_point until) { return feed_queued_output(channel.second, parser, screen, until); }
    std::string shown() const { return term::testing::screen_text(screen); }
};

TEST(OutputFeed, OutputIsFedInOrderUntilAnEventThatIsNotOutputWhichComesBackWithAllAfterIt) {
    Fixture f;
    for (auto* text : {"ab", "c"}) f.channel.first.send(output(text));
    f.channel.first.send(SessionEvent::Connected{});
    f.channel.first.send(output("d"));
    f.channel.first.send(SessionEvent::ended(SessionOutcome::Exited{}));

    FedOutput fed = f.feed(Clock::now() + std::chrono::minutes(1));
    EXPECT_EQ(f.shown(), "abc|");
    ASSERT_EQ(fed.rest.size(), 3u);
    EXPECT_TRUE(fed.rest[0].is<SessionEvent::Connected>());
    EXPECT_TRUE(fed.rest[1].is<SessionEvent::Output>()) << "output after it waits for its turn";
    EXPECT_TRUE(fed.rest[2].is<SessionEvent::Ended>());
    EXPECT_FALSE(fed.more_queued);
    EXPECT_EQ(f.channel.second.next(), session::EventReceiver::Next::nothing);
}

TEST(OutputFeed, ASpentBudgetLeavesTheRestQueuedAndEveryFrameStillTakesSomething) {
    // A frame whose budget is gone before it starts takes one output event and leaves the rest
    // for the frames after it, in order and whole, asking for another frame while any is left.
    Fixture f;
    for (auto* text : {"one ", "two\r\n", "\xce", "\xbb!"}) f.channel.first.send(output(text));
    const Clock::time_point spent = Clock::now() - std::chrono::seconds(1);

    struct Step {
        std::string shown;
        bool more_queued;
    };
    const Step steps[] = {
        {"one|", true},
        {"one two|", true},
        {"one two|", true},  // half a character: nothing to show yet
        {"one two|\xce\xbb!", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown);
        FedOutput fed = f.feed(spent);
        EXPECT_EQ(f.shown(), step.shown);
        EXPECT_EQ(fed.more_queued, step.more_queued);
        EXPECT_TRUE(fed.rest.empty());
    }
    FedOutput idle = f.feed(spent);
    EXPECT_FALSE(idle.more_queued) << "nothing queued, nothing to ask for";
}

TEST(OutputFeed, ANonOutputEventLeftQueuedBehindASpentBudgetAlsoAsksForAFrame) {
    Fixture f;
    f.channel.first.send(output("x"));
    f.channel.first.send(SessionEvent::ended(SessionOutcome::Exited{}));
    FedOutput fed = f.feed(Clock::now() - std::chrono::seconds(1));
    EXPECT_EQ(f.shown(), "x|");
    EXPECT_TRUE(fed.rest.empty());
    EXPECT_TRUE(fed.more_queued);
    fed = f.feed(Clock::now() - std::chrono::seconds(1));
    ASSERT_EQ(fed.rest.size(), 1u);
    EXPECT_TRUE(fed.rest[0].is<SessionEvent::Ended>());
}

TEST(OutputFeed, BetweenFramesOnlyOutputIsTakenAndWhatWaitsSaysWhatTheLoopIsToDo) {
    const Clock::time_point spent = Clock::now() - std::chrono::seconds(1);
    const Clock::time_point later = Clock::now() + std::chrono::minutes(1);
    struct Case {
        const char* name;
        std::vector<const char*> queued;  // nullptr: an event that is not output
        Clock::time_point until;
        std::string shown;
        BetweenFrames result;
    };
    const Case cases[] = {
        {"nothing queued", {}, later, "|", BetweenFrames::done},
        {"all output taken", {"a", "b"}, later, "ab|", BetweenFrames::done},
        {"the deadline leaves output", {"a", "b"}, spent, "a|", BetweenFrames::more_output},
        {"another event stops it, left first", {"a", nullptr, "b"}, later, "a|", BetweenFrames::frame_needed},
        {"another event first", {nullptr, "a"}, later, "|", BetweenFrames::frame_needed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        for (const char* text : c.queued) {
            f.channel.first.send(text != nullptr ? output(text) : SessionEvent::ended(SessionOutcome::Exited{}));
        }
        EXPECT_EQ(feed_output_between_frames(f.channel.second, f.parser, f.screen, c.until), c.result);
        EXPECT_EQ(f.shown(), c.shown);
        if (c.result == BetweenFrames::frame_needed) {
            // The frame then handles it, with all that follows it.
            FedOutput fed = f.feed(later);
            ASSERT_FALSE(fed.rest.empty());
            EXPECT_TRUE(fed.rest.front().is<SessionEvent::Ended>());
        }
    }
}

}  // namespace
}  // namespace quill::shell
