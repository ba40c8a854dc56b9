/*
 * Sends a thousand malformed command calls to a started app and checks three things: each call
 * settles within thirty seconds, none of them resolves, and the database file is left unchanged.
 * hostile_value builds the bad arguments and recurses through objects and arrays. kFirstKeys pairs
 * each command with the key it reads first, so most hostile values land where checking begins.
 * Every call is issued before any is awaited, so many are pending together. The shell is then
 * waited idle before the database is read.
 */
#include "commands/app_fixture.hpp"
#include "commands/db_helpers.hpp"
#include "commands/dispatch.hpp"

#include <gtest/gtest.h>

#include <future>
#include <random>

namespace reelmint::testing {
namespace {

using shell::Reply;

// Values that no argument of any command accepts in first position: wrong types, numbers far out of range,
// deep nesting, texts that are not UTF-8 or not UUIDs.
json::Value hostile_value(std::mt19937& rng, int depth = 0)
{
    // Twelve shapes, 0 to 11; an 11 falls to the default and gives false.
    std::uniform_int_distribution<int> pick(0, 11);
    switch (pick(rng)) {
    case 0:
        return json::Value(std::uint64_t { 18446744073709551615ULL });
    case 1:
        // The lowest int64, written as minus max minus one because 9223372036854775808 does not
        // fit a signed 64-bit literal.
        return json::Value(std::int64_t { -9223372036854775807LL - 1 });
    case 2:
        return json::Value(1e308 * 10.0); // infinity
    case 3:
        return json::Value(-1.5e-300);
    case 4:
        return json::Value(std::string("\xff\xfe\xc0\x80 not text"));
    case 5:
        return json::Value(std::string("00000000-0000-0000-0000-00000000000g"));
    case 6: {
        json::Value nested(json::Array {});
        // The 500 levels are built by wrapping the previous value in a loop, so building this
        // depth needs no recursion.
        for (int i = 0; i < 500; ++i) {
            json::Array wrapper;
            wrapper.push_back(std::move(nested));
            nested = json::Value(std::move(wrapper));
        }
        return nested;
    }
    case 7: {
        json::Object o;
        o.push_back({ "\xff\xff", json::Value(true), {} });
        // The depth check stops this branch from nesting further once it is three calls deep; at
        // that depth the object gets only its bad key.
        if (depth < 3)
            o.push_back({ "video", hostile_value(rng, depth + 1), {} });
        return json::Value(std::move(o));
    }
    case 8:
        return json::Value(nullptr);
    case 9:
        return json::Value(std::int64_t { 42 });
    case 10: {
        json::Array a;
        for (int i = 0; i < 3; ++i)
            a.push_back(hostile_value(rng, depth + 1));
        return json::Value(std::move(a));
    }
    default:
        return json::Value(false);
    }
}

// The key each command reads first.
const std::vector<std::pair<std::string_view, std::string_view>> kFirstKeys {
    { "add_video", "path" },
    { "add_videos", "paths" },
    { "remove_video", "id" },
    { "get_video_metadata", "id" },
    { "refresh_video_metadata", "id" },
    { "set_video_trim", "id" },
    { "set_video_skip_preview", "id" },
    { "get_preset", "id" },
    { "save_preset", "preset" },
    { "delete_preset", "id" },
    { "create_job", "videoId" },
    { "get_job", "id" },
    { "cancel_job", "id" },
    { "requeue_job", "id" },
    { "delete_job", "id" },
    { "approve_preview", "jobId" },
    { "generate_preview", "videoId" },
    { "quick_size_estimate", "videoId" },
    { "update_settings", "settings" },
    { "open_in_default_app", "path" },
    { "reveal_in_explorer", "path" },
    { "delete_output_file", "path" },
    { "extract_audio", "videoId" },
    { "make_gif", "videoId" },
    { "change_speed", "videoId" },
    { "scan_library_folder", "folder" },
};

TEST(Fault, HostileCallsAllSettleOnceWithAnErrorAndChangeNothing)
{
    TempFolder dir;
    StartedApp app(dir / "data", 6);
    ASSERT_TRUE(app.started().has_value());
    std::mt19937 rng(20240501);
    // The inclusive range goes two past the last index, so the three values after the table select
    // the three unknown names. With 26 commands, c of 26, 27 and 28 picks entries 0, 1 and 2.
    std::uniform_int_distribution<std::size_t> command(0, kFirstKeys.size() + 2);
    // coin gives 0 to 3. Shape 0 sends raw bytes, shape 1 a bare value, and shapes 2 and 3 an
    // object, so half the known-command calls send an object. Each extra key is added with a
    // chance of one in four.
    std::uniform_int_distribution<int> coin(0, 3);

    // Each future keeps its command name, so a failing expectation says which call misbehaved.
    std::vector<std::pair<std::string, std::future<Reply>>> calls;
    for (int i = 0; i < 1000; ++i) {
        const std::size_t c = command(rng);
        std::string name;
        shell::Payload payload;
        if (c >= kFirstKeys.size()) {
            // Unknown names, also near misses and names with bad bytes.
            const char* unknown[] = { "list_jobs\xff", "GET_JOB", "cancel-job" };
            name = unknown[c - kFirstKeys.size()];
            payload = json::Value(json::Object {});
        } else {
            name = kFirstKeys[c].first;
            const int shape = coin(rng);
            if (shape == 0) {
                payload = std::vector<std::uint8_t> { 0xff, 0x00, 0x7b };
            } else if (shape == 1) {
                payload = hostile_value(rng); // not even an object, most of the time
            } else {
                json::Object args;
                // For commands whose first key is id, an extra id below makes that key appear
                // twice in one object.
                args.push_back({ std::string(kFirstKeys[c].second), hostile_value(rng), {} });
                for (const char* extra : { "id", "preset", "settings", "trim", "startSeconds", "\xfe" })
                    if (coin(rng) == 0)
                        args.push_back({ extra, hostile_value(rng), {} });
                payload = json::Value(std::move(args));
            }
        }
        calls.emplace_back(name, app.shell().invoke(name, std::move(payload)));
    }
    for (auto& [name, call] : calls) {
        // A call that never settles fails here after thirty seconds instead of hanging the whole
        // run.
        ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
        // A promise answered twice would have thrown inside the responder's settle function.
        const Reply reply = call.get();
        // Any reply kind other than Resolved passes.
        EXPECT_NE(reply.kind, Reply::Kind::Resolved) << name << ": " << reply.body;
    }
    // Work still running after the replies must end before the database file is opened and read.
    app.shell().wait_idle();

    const auto db_file = dir / "data" / "reelmint.db";
    // integrity_check prints ok for an undamaged file, and foreign_key_check prints nothing when
    // no row breaks a foreign key.
    EXPECT_EQ(query_text(db_file, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query_text(db_file, "PRAGMA foreign_key_check"), "");
    // Every table keeps the row count the started app had, so no hostile save, create, add or
    // update call left a row behind.
    EXPECT_EQ(count_rows(db_file, "presets"), 6);
    EXPECT_EQ(count_rows(db_file, "jobs"), 0);
    EXPECT_EQ(count_rows(db_file, "videos"), 0);
    EXPECT_EQ(count_rows(db_file, "settings"), 0);
    // The app still answers a well-formed call normally after the barrage.
    EXPECT_EQ(app.call("list_jobs"), (Reply { Reply::Kind::Resolved, "[]" }));
}

} // namespace
} // namespace reelmint::testing
