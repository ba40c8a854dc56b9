/*
 * Checks the command dispatcher from outside: which names it knows, how exactly it matches them,
 * the order in which it decodes arguments and looks up state before any body runs, its refusal of
 * texts holding a NUL, and the shape of body failures. The Dispatch fixture starts a full app in a
 * fresh temporary folder for each test. Tests send JSON text through m_app.call and compare the
 * returned Reply, its kind and body, with the rejected and failed helpers. DispatchWithoutState
 * uses a bare HeadlessShell with only the invoke handler set, so no state is registered. Rows are
 * counted straight from the database file to prove nothing was stored.
 */
#include "commands/app_fixture.hpp"
#include "commands/db_helpers.hpp"
#include "commands/dispatch.hpp"
#include "commands/records.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace reelmint::testing {
namespace {

using shell::Reply;

// `text` with its one `from` replaced by `to`.
std::string replaced(std::string_view text, std::string_view from, std::string_view to)
{
    // Only the first occurrence is replaced. If the marker is missing, for example because
    // kPagePreset changed, the EXPECT fails the test, but the text comes back unchanged so the
    // remaining cases still run.
    std::string out(text);
    const std::size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? out : out.replace(at, from.size(), to);
}

// m_dir is declared before m_app because m_app's initializer reads it and members are built in
// declaration order. They are destroyed in reverse, so the app is gone before the folder is
// removed.
class Dispatch : public ::testing::Test {
protected:
    TempFolder m_dir;
    StartedApp m_app { m_dir / "data" };

    // An ASSERT failing in SetUp skips the test body, so no case runs against an app that failed
    // to start.
    void SetUp() override { ASSERT_TRUE(m_app.started().has_value()) << m_app.started().error(); }
    std::filesystem::path db_file() const { return m_dir / "data" / "reelmint.db"; }
};

TEST_F(Dispatch, TheTableHoldsExactlyTheseNames)
{
    // Written out here, not taken from the code: a name dropped from or misspelt in the table must show.
    const std::set<std::string_view> expected { "add_video", "add_videos", "remove_video", "list_videos",
        "get_video_metadata", "refresh_video_metadata", "set_video_trim", "set_video_skip_preview", "list_presets",
        "get_preset", "save_preset", "delete_preset", "create_job", "resolve_output_path", "list_jobs", "get_job",
        "cancel_job", "requeue_job", "delete_job", "approve_preview", "get_previous_run_start", "generate_preview",
        "quick_size_estimate", "get_settings", "update_settings", "detect_hw_accel_cmd", "refresh_hw_accel_cmd",
        "open_in_default_app", "reveal_in_explorer", "delete_output_file", "extract_audio", "make_gif",
        "gif_size_estimate", "change_speed", "scan_library_folder" };
    // The set collapses duplicates, so a name written twice in the literal would leave 34 here and
    // show up.
    ASSERT_EQ(expected.size(), 35U);
    const std::set<std::string_view> names(commands::command_names().begin(), commands::command_names().end());
    EXPECT_EQ(names, expected);
    // The set built from command_names() also drops repeats. Comparing the raw list's size with
    // the 35 expected names catches a name listed twice.
    EXPECT_EQ(commands::command_names().size(), expected.size()); // no name twice
    // Each one is handled by the dispatcher, not only listed.
    for (const std::string_view name : expected)
        EXPECT_NE(m_app.call(name), rejected(shell::command_not_found_text(name))) << name;
}

TEST_F(Dispatch, NamesMatchByteForByte)
{
    // These are near misses of a real name: different case, a leading or trailing space, a hyphen
    // for the underscore, one letter short or extra, and the empty name. Each must be refused both
    // by dispatch_command itself and by a full call through the shell.
    for (const char* name : { "List_jobs", "list_jobs ", " list_jobs", "list-jobs", "list_job", "list_jobss", "" }) {
        // The Invocation is built by hand with empty object arguments and a default Responder.
        // That lets the test read dispatch_command's false return directly, with no reply
        // involved.
        shell::Invocation invocation { &m_app.shell(), name, json::Value(json::Object {}), shell::Responder() };
        EXPECT_FALSE(commands::dispatch_command(invocation)) << name;
        EXPECT_EQ(m_app.call(name), rejected(shell::command_not_found_text(name))) << name;
    }
    // The length of 10 keeps the trailing NUL inside the string. A match that stopped at the NUL
    // would treat it as "list_jobs".
    const std::string with_nul("list_jobs\0", 10);
    shell::Invocation invocation { &m_app.shell(), with_nul, json::Value(json::Object {}), shell::Responder() };
    EXPECT_FALSE(commands::dispatch_command(invocation));
}

TEST_F(Dispatch, ArgumentsAreDecodedInOrderBeforeTheBodyRuns)
{
    // This id is random and never stored. A VideoNotFound reply therefore proves every argument
    // decoded and the body ran its lookup.
    const Uuid video_id = Uuid::random();
    const std::string video = R"("videoId":")" + video_id.to_string() + R"(")";
    const Reply unknown_video = failed(err::VideoNotFound { video_id.to_string() });
    struct Case {
        const char* command;
        std::string args;
        Reply expected;
    };
    // In each case the first argument that fails to decode decides the reply. An expected
    // invalid_argument_text with an empty message fixes only its prefix; see the check in the
    // loop. For example, approve_preview sent "id" instead of "jobId", and get_job sent an array,
    // so both report the key as missing.
    const std::vector<Case> cases {
        { "approve_preview", R"({"id":")" + Uuid::random().to_string() + R"("})",
            rejected(shell::missing_key_text("approve_preview", "jobId")) },
        { "get_job", "[]", rejected(shell::missing_key_text("get_job", "id")) },
        { "get_job", R"({"id":null})",
            rejected(shell::invalid_argument_text("get_job", "id", "invalid type: null, expected a UUID string")) },
        { "set_video_skip_preview", R"({"id":")" + Uuid::random().to_string() + R"(","skipPreview":1})",
            rejected(shell::invalid_argument_text(
                "set_video_skip_preview", "skipPreview", "invalid type: integer `1`, expected a boolean")) },
        // The first argument decides, and a preset that does not read stops the call before any video lookup.
        { "create_job", R"({"videoId":"x","preset":{}})",
            rejected(shell::invalid_argument_text("create_job", "videoId", "")) },
        { "create_job", "{" + video + R"(,"preset":{"name":"x"},"outputPath":"/tmp/o.mp4"})",
            rejected(shell::invalid_argument_text("create_job", "preset", "")) },
        { "create_job", "{" + video + R"(,"outputPath":"/tmp/o.mp4"})",
            rejected(shell::missing_key_text("create_job", "preset")) },
        // Optional arguments: missing or null is absent; any other type is refused.
        { "set_video_trim", R"({"id":")" + Uuid::random().to_string() + R"("})",
            Reply { Reply::Kind::Resolved, "null" } },
        { "set_video_trim", R"({"id":")" + Uuid::random().to_string() + R"(","trim":null})",
            Reply { Reply::Kind::Resolved, "null" } },
        { "set_video_trim", R"({"id":")" + Uuid::random().to_string() + R"(","trim":5})",
            rejected(shell::invalid_argument_text("set_video_trim", "trim", "")) },
        { "generate_preview", "{" + video + ",\"preset\":" + std::string(kPagePreset) + "}", unknown_video },
        { "generate_preview", "{" + video + ",\"preset\":" + std::string(kPagePreset) + R"(,"startSeconds":3})",
            unknown_video },
        { "generate_preview", "{" + video + ",\"preset\":" + std::string(kPagePreset) + R"(,"startSeconds":"3"})",
            rejected(shell::invalid_argument_text("generate_preview", "startSeconds", "")) },
        // An integer too large for any integer type is refused as an integer, as a page's 1e20 arrives.
        { "make_gif",
            "{" + video
                + R"(,"params":{"width":100000000000000000000,"fps":10,"quality":"standard","loopForever":true,)"
                  R"("outputPath":"/tmp/o.gif"}})",
            rejected(shell::invalid_argument_text(
                "make_gif", "params", "width: invalid value: integer `100000000000000000000`, expected u32")) },
        // A wrong value deep inside a record names its place, as a typed bitrate of 2500.5 would arrive.
        { "create_job",
            "{" + video + ",\"preset\":"
                + replaced(kPagePreset, R"({"type":"crf","value":30})", R"({"type":"bitrate","kbps":2500.5})")
                + R"(,"outputPath":"/tmp/o.mp4"})",
            rejected(shell::invalid_argument_text("create_job", "preset",
                "video.qualityMode.kbps: invalid type: floating point `2500.5`, expected u32")) },
        { "create_job",
            "{" + video + ",\"preset\":" + replaced(kPagePreset, R"("container":"mp4")", R"("container":"avi")")
                + R"(,"outputPath":"/tmp/o.mp4"})",
            rejected(shell::invalid_argument_text("create_job", "preset",
                "container: unknown variant `avi`, expected one of `mp4`, `mkv`, `mov`, `webm`")) },
        // Commands without state still decode their arguments.
        { "open_in_default_app", "{}", rejected(shell::missing_key_text("open_in_default_app", "path")) },
        { "scan_library_folder", R"({"folder":7})",
            rejected(shell::invalid_argument_text("scan_library_folder", "folder", "")) },
    };
    // Only the kind and body are compared. A mismatch prints the command, its arguments and the
    // actual body.
    for (const Case& c : cases) {
        const Reply reply = m_app.call(c.command, c.args);
        EXPECT_EQ(reply.kind, c.expected.kind) << c.command << " " << c.args << ": " << reply.body;
        // Where the reader's own message is left empty above, only the prefix naming key and command is fixed.
        if (c.expected.body.ends_with(": "))
            EXPECT_TRUE(reply.body.starts_with(c.expected.body)) << reply.body;
        else
            EXPECT_EQ(reply.body, c.expected.body) << c.command << " " << c.args;
    }
    // None of the create_job cases may reach storage. The jobs table must stay empty even though
    // some of them had valid ids and paths.
    EXPECT_EQ(count_rows(db_file(), "jobs"), 0);
}

TEST_F(Dispatch, ExtraKeysAreIgnoredAndBytesOnlyFailCommandsWithArguments)
{
    // list_jobs takes no arguments, so both unknown keys are dropped and the empty job list comes
    // back.
    EXPECT_EQ(m_app.call("list_jobs", R"({"unused":1,"id":"nope"})"), (Reply { Reply::Kind::Resolved, "[]" }));
    // A raw byte payload is fine for a command that decodes nothing. get_job is refused with a
    // text naming "id", its first argument.
    EXPECT_EQ(m_app.shell().call("list_jobs", std::vector<std::uint8_t> { 1, 2 }).kind, Reply::Kind::Resolved);
    EXPECT_EQ(m_app.shell().call("get_job", std::vector<std::uint8_t> { 1, 2 }),
        rejected(shell::bytes_payload_text("get_job", "id")));
}

TEST(DispatchWithoutState, CommandsThatNeedStateAreTurnedDown)
{
    // Only the invoke handler is set and no state is registered. The data folder path does not
    // exist and is not used.
    shell::HeadlessShell shell(std::filesystem::path("/nonexistent"));
    shell.set_invoke_handler(commands::dispatch_command);
    // The state is looked up before any argument.
    EXPECT_EQ(
        shell.call("get_job", json::Value(json::Object {})), rejected(shell::state_not_registered_text("get_job")));
    // reveal_in_explorer needs no state, so it gets past the state lookup and fails on its missing
    // path.
    EXPECT_EQ(shell.call("reveal_in_explorer", json::Value(json::Object {})),
        rejected(shell::missing_key_text("reveal_in_explorer", "path")));
}

TEST(DispatchWithoutState, AFileCommandDecodesItsPathBeforeTheState)
{
    shell::HeadlessShell shell(std::filesystem::path("/nonexistent"));
    // delete_output_file works in the opposite order to get_job. It decodes its path first, so an
    // empty object reports the missing key, and only a valid path reaches the failing state
    // lookup.
    shell.set_invoke_handler(commands::dispatch_command);
    EXPECT_EQ(shell.call("delete_output_file", json::Value(json::Object {})),
        rejected(shell::missing_key_text("delete_output_file", "path")));
    EXPECT_EQ(shell.call("delete_output_file", json::parse(R"({"path":"/tmp/o.mp4"})").value()),
        rejected(shell::state_not_registered_text("delete_output_file")));
}

// A text holding a NUL reaches no body: the system calls would read a path only up to it, so
// "<a file>\0.mp4" would name that file. Every text and path argument of the table is refused, naming where.
TEST_F(Dispatch, TextsHoldingANulAreRefusedForEveryCommand)
{
    // A real file sits before the NUL, so a path cut short at the NUL would name it. The content
    // check after the loop shows it was not touched.
    const std::string kept = (m_dir / "kept.txt").string();
    std::ofstream(kept) << "the user's own file";
    const std::string nul_path = kept + R"(\u0000.mp4)";
    const std::string id = R"(")" + Uuid::random().to_string() + R"(")";
    const std::string preset = std::string(kPagePreset);
    // The NUL is placed inside the nested name field, so the refusal must name "name" as its place
    // within the preset.
    const std::string nul_preset = replaced(preset, R"("name":"Mine")", R"("name":"Mi\u0000ne")");
    const std::string audio
        = R"({"format":"wav","bitrateKbps":128,"channels":"source","outputPath":")" + nul_path + R"("})";
    const std::string gif
        = R"({"width":100,"fps":10,"quality":"standard","loopForever":true,"outputPath":")" + nul_path + R"("})";
    const std::string speed = R"({"multiplier":2,"keepAudio":true,"outputPath":")" + nul_path + R"("})";
    struct Case {
        const char* command;
        const char* key;
        std::string args;
        const char* place; // where in the argument the NUL is, empty for the argument itself
    };
    // The place is the path inside the argument. For add_videos the second list element is the bad
    // one, so its place is "[1]". An empty place means the argument's own text.
    const std::vector<Case> cases {
        { "add_video", "path", R"({"path":")" + nul_path + R"("})", "" },
        { "add_videos", "paths", R"({"paths":[")" + kept + R"(",")" + nul_path + R"("]})", "[1]" },
        { "save_preset", "preset", R"({"preset":)" + nul_preset + "}", "name" },
        { "create_job", "preset", "{\"videoId\":" + id + ",\"preset\":" + nul_preset + R"(,"outputPath":"/o.mp4"})",
            "name" },
        { "create_job", "outputPath",
            "{\"videoId\":" + id + ",\"preset\":" + preset + R"(,"outputPath":")" + nul_path + R"("})", "" },
        { "resolve_output_path", "path", R"({"path":")" + nul_path + R"("})", "" },
        { "generate_preview", "preset", "{\"videoId\":" + id + ",\"preset\":" + nul_preset + "}", "name" },
        { "quick_size_estimate", "preset", "{\"videoId\":" + id + ",\"preset\":" + nul_preset + "}", "name" },
        { "update_settings", "settings",
            replaced(R"({"settings":{"defaultOutputFolder":"X"}})", "X", "/videos\\u0000/out"), "defaultOutputFolder" },
        { "open_in_default_app", "path", R"({"path":")" + nul_path + R"("})", "" },
        { "reveal_in_explorer", "path", R"({"path":")" + nul_path + R"("})", "" },
        { "delete_output_file", "path", R"({"path":")" + nul_path + R"("})", "" },
        { "extract_audio", "params", "{\"videoId\":" + id + ",\"params\":" + audio + "}", "outputPath" },
        { "make_gif", "params", "{\"videoId\":" + id + ",\"params\":" + gif + "}", "outputPath" },
        { "gif_size_estimate", "params", "{\"videoId\":" + id + ",\"params\":" + gif + "}", "outputPath" },
        { "change_speed", "params", "{\"videoId\":" + id + ",\"params\":" + speed + "}", "outputPath" },
        { "scan_library_folder", "folder", R"({"folder":")" + kept + R"(\u0000/.."})", "" },
    };
    const std::string why = "text with a NUL character, which no path or name can hold";
    for (const Case& c : cases) {
        // With a place, the message is prefixed by it, e.g. "outputPath: text with a NUL
        // character, ..."; without one, only the reason is given.
        const std::string expected = *c.place == '\0' ? why : fmt::format("{}: {}", c.place, why);
        EXPECT_EQ(m_app.call(c.command, c.args), rejected(shell::invalid_argument_text(c.command, c.key, expected)))
            << c.command << " " << c.args;
    }
    // Nothing was stored, and the file before the NUL is as it was.
    EXPECT_EQ(m_app.call("list_videos"), (Reply { Reply::Kind::Resolved, "[]" }));
    EXPECT_EQ(m_app.call("list_jobs"), (Reply { Reply::Kind::Resolved, "[]" }));
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own file");

    // Every argument of the table that carries a text is among the cases: a new one must be added there.
    for (const commands::CommandSpec& command : commands::command_table()) {
        for (const commands::ArgSpec& argument : command.arguments) {
            using K = commands::ArgKind;
            if (argument.kind == K::Uuid || argument.kind == K::Boolean || argument.kind == K::Number
                || argument.kind == K::Trim)
                continue;
            EXPECT_TRUE(std::ranges::any_of(
                cases, [&](const Case& c) { return c.command == command.name && c.key == argument.key; }))
                << command.name << " " << argument.key;
        }
    }
}

TEST_F(Dispatch, BodyFailuresCarryCodeAndMessage)
{
    const Uuid id = Uuid::random();
    // Body failures come back as failed replies built from the error value. The lookup ran and
    // found nothing, unlike the rejections above, which came from decoding.
    EXPECT_EQ(
        m_app.call("get_job", R"({"id":")" + id.to_string() + R"("})"), failed(err::JobNotFound { id.to_string() }));
    EXPECT_EQ(m_app.call("get_preset", R"({"id":")" + id.to_string() + R"("})"),
        failed(err::PresetNotFound { id.to_string() }));
}

} // namespace
} // namespace reelmint::testing
