/*
 * Tests for the headless shell. A Responder delivers one Reply to its callback, and it rejects
 * with the unanswered text if it is dropped unsettled. A HeadlessShell keeps one shared value per
 * type and sends names prefixed "shell|" to rows of its operation table. Every other name goes to
 * the invoke handler. The shell runs spawned work on other threads and records emitted events from
 * any of them.
 */
#include "shell_api/headless.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>

namespace reelmint::shell {
namespace {

// Once resolve has run, the responder is no longer pending, and the later reject_text is ignored.
// So the callback runs once and keeps the resolved reply.
TEST(Responder, SettlesExactlyOnce)
{
    int settled = 0;
    Reply last;
    {
        Responder r([&](Reply reply) {
            ++settled;
            last = std::move(reply);
        });
        EXPECT_TRUE(r.pending());
        std::move(r).resolve("[1]");
        EXPECT_FALSE(r.pending());
        std::move(r).reject_text("again"); // NOLINT(bugprone-use-after-move): a second settle is a no-op
    }
    EXPECT_EQ(settled, 1);
    EXPECT_EQ(last, (Reply { Reply::Kind::Resolved, "[1]" }));
}

// After a move, only the new Responder holds the duty to answer. Destroying it unsettled sends
// exactly one RejectedText reply with unanswered_text, and the moved-from one sends nothing.
TEST(Responder, DroppedUnsettledRejectsAndMovingPassesTheDutyOn)
{
    std::vector<Reply> replies;
    {
        Responder first([&](Reply reply) { replies.push_back(std::move(reply)); });
        Responder second(std::move(first));
        EXPECT_FALSE(first.pending()); // NOLINT(bugprone-use-after-move)
        EXPECT_TRUE(second.pending());
    }
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0], (Reply { Reply::Kind::RejectedText, unanswered_text() }));

    Responder error([&](Reply reply) { replies.push_back(std::move(reply)); });
    // Rejecting with an AppError gives a Rejected reply whose text is JSON holding the error's
    // code and message.
    std::move(error).reject(AppError(err::JobNotFound { "x" }));
    EXPECT_EQ(
        replies[1], (Reply { Reply::Kind::Rejected, R"({"code":"job_not_found","message":"job not found: x"})" }));
}

// Only the first value managed for a type is kept: a second int is refused and the state stays 1,
// while another type stays unset.
TEST(HeadlessShell, StateIsRegisteredOncePerType)
{
    HeadlessShell shell(std::filesystem::path("/tmp"));
    EXPECT_EQ(shell.state<int>(), nullptr);
    EXPECT_TRUE(shell.manage(std::make_shared<int>(1)));
    EXPECT_FALSE(shell.manage(std::make_shared<int>(2)));
    EXPECT_EQ(*shell.state<int>(), 1);
    EXPECT_EQ(shell.state<double>(), nullptr);
}

TEST(HeadlessShell, UnhandledNamesAreRejectedWithTheNotFoundText)
{
    HeadlessShell shell(std::filesystem::path("/tmp"));
    // A handler that returns false has not taken the call, so the shell itself rejects it with the
    // not-found text.
    shell.set_invoke_handler([](Invocation&) { return false; });
    EXPECT_EQ(shell.call("nope", json::Value(json::Object {})),
        (Reply { Reply::Kind::RejectedText, command_not_found_text("nope") }));
}

// After the "shell|" prefix, the rest of the name picks a table row, and such names never reach
// the handler, even one it would accept. An unknown or empty operation is rejected as unavailable,
// and a bare row name is treated as a command. The "later" row resolves from spawned work, yet
// call still returns "1", so call waits for the reply rather than for the row to return.
TEST(HeadlessShell, RoutesShellOperationsToTheirRowsAndEverythingElseToTheCommands)
{
    static constexpr std::array<ShellOperation<HeadlessShell>, 2> kOperations { {
        { "echo", [](HeadlessShell&, Invocation call) { std::move(call.responder).resolve(R"("operation")"); } },
        { "later",
            [](HeadlessShell& host, Invocation call) {
                host.spawn([call = std::move(call)]() mutable { std::move(call.responder).resolve("1"); });
            } },
    } };
    HeadlessShell shell(std::filesystem::path("/tmp"));
    shell.set_shell_operations(kOperations);
    shell.set_invoke_handler([](Invocation& call) {
        if (call.command != "known" && call.command != "shell|known")
            return false;
        // Moving the invocation out takes over its responder, so the handler settles it here and
        // the shell's original is left with nothing to reject.
        Invocation taken = std::move(call);
        std::move(taken.responder).resolve(R"("command")");
        return true;
    });
    struct Case {
        const char* what;
        const char* command;
        Reply expected;
    };
    const Case cases[] = {
        { "an operation runs its row", "shell|echo", { Reply::Kind::Resolved, R"("operation")" } },
        { "a row may answer later, from another thread", "shell|later", { Reply::Kind::Resolved, "1" } },
        { "an operation without a row", "shell|nothing",
            { Reply::Kind::RejectedText, "shell operation nothing is not available" } },
        { "the prefix alone", "shell|", { Reply::Kind::RejectedText, shell_operation_unavailable_text("") } },
        { "an operation never reaches the commands", "shell|known",
            { Reply::Kind::RejectedText, shell_operation_unavailable_text("known") } },
        { "a command goes to the handler", "known", { Reply::Kind::Resolved, R"("command")" } },
        { "an operation's name alone is a command's", "echo",
            { Reply::Kind::RejectedText, command_not_found_text("echo") } },
        { "a command the handler does not take", "nope",
            { Reply::Kind::RejectedText, command_not_found_text("nope") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell.call(c.command, json::Value(json::Object {})), c.expected) << c.what;
}

TEST(HeadlessShell, RunsSpawnedWorkAndKeepsEventsFromAnyThread)
{
    // The 50 spawned tasks may run on several threads. wait_idle returns only after all of them
    // have run, and events holds every emit whichever thread made it. After fail_emits, emit
    // returns the given text as its error.
    HeadlessShell shell(std::filesystem::path("/tmp"), 3);
    std::atomic<int> ran = 0;
    for (int i = 0; i < 50; ++i) {
        shell.spawn([&] {
            ++ran;
            (void)shell.emit("tick", "{}");
        });
    }
    shell.wait_idle();
    EXPECT_EQ(ran, 50);
    EXPECT_EQ(shell.events().size(), 50U);
    shell.fail_emits("window closed");
    EXPECT_EQ(shell.emit("tick", "{}"), std::unexpected(std::string("window closed")));
}

TEST(HeadlessShell, AppDataFolderFollowsXdgDataHome)
{
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    // An absolute XDG_DATA_HOME is used as it is, while a relative one is ignored in favour of
    // HOME/.local/share. The environment changes affect the whole test process, and HOME is left
    // as set here.
    EXPECT_EQ(default_app_data_dir(), std::filesystem::path("/data/home") / kAppIdentifier);
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(default_app_data_dir(), std::filesystem::path("/home/u/.local/share") / kAppIdentifier);
    ::unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace reelmint::shell
