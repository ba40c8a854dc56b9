#pragma once

// A started application on a temporary data folder: the headless shell with the real setup routine, database,
// queue and command table. Calls go in as the page sends them, JSON text included.

#include "app/setup.hpp"
#include "app/temp_folder.hpp"
#include "commands/app_state.hpp"
#include "commands/dispatch.hpp"
#include "commands/media_workers.hpp"
#include "core/json.hpp"
#include "core/uuid.hpp"
#include "db/repository.hpp"
#include "shell_api/headless.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace reelmint::testing {

// A preset as the page sends it: H.264 + AAC in mp4 at the source's size and rate.
inline constexpr std::string_view kPagePreset
    = R"({"id":"00000000-0000-0000-0000-000000000000","name":"Mine","isBuiltin":false,)"
      R"("video":{"codec":"H264","resolution":{"type":"original"},"framerate":{"type":"original"},)"
      R"("qualityMode":{"type":"crf","value":30},"hwAcceleration":{"type":"disabled"},"speedPreset":"ultrafast",)"
      R"("fitMode":null},"audio":{"codec":"aac","bitrateKbps":96,"channels":"stereo","sampleRate":null},)"
      R"("container":"mp4","sizeTarget":null})";

class StartedApp {
public:
    explicit StartedApp(std::filesystem::path data_dir, std::size_t workers = 4)
        : m_shell(std::make_unique<shell::HeadlessShell>(std::move(data_dir), workers))
    {
        m_shell->set_setup_hook(app::setup_hook);
        m_shell->set_invoke_handler(commands::dispatch_command);
        m_started = m_shell->run_setup();
    }

    [[nodiscard]] const std::expected<void, std::string>& started() const { return m_started; }
    [[nodiscard]] shell::HeadlessShell& shell() { return *m_shell; }
    [[nodiscard]] commands::AppState& state() { return *m_shell->state<commands::AppState>(); }
    [[nodiscard]] const db::Pool& pool() { return state().pool; }
    // Waits until no command task and no media work started by one (a thumbnail) is left.
    void wait_idle()
    {
        m_shell->wait_idle();
        commands::media_workers().wait_idle();
    }

    // The call as the page makes it: the arguments as JSON text (later duplicate keys win).
    shell::Reply call(std::string_view command, std::string_view args_json = "{}")
    {
        auto args = json::parse(args_json, json::DuplicateKeys::LastWins);
        EXPECT_TRUE(args.has_value()) << args_json;
        return m_shell->call(std::string(command), args.value_or(json::Value()));
    }

    // A call that must succeed; its result parsed.
    json::Value ok(std::string_view command, std::string_view args_json = "{}")
    {
        const shell::Reply reply = call(command, args_json);
        EXPECT_EQ(reply.kind, shell::Reply::Kind::Resolved) << command << ": " << reply.body;
        auto value = json::parse(reply.body);
        EXPECT_TRUE(value.has_value()) << reply.body;
        return value.value_or(json::Value());
    }

private:
    std::unique_ptr<shell::HeadlessShell> m_shell;
    std::expected<void, std::string> m_started;
};

inline shell::Reply rejected(std::string text)
{
    return { shell::Reply::Kind::RejectedText, std::move(text) };
}
inline shell::Reply failed(const AppError& e)
{
    return { shell::Reply::Kind::Rejected, e.to_json() };
}

inline std::string member_text(const json::Value& v, std::string_view key)
{
    const json::Value* m = v.find(key);
    return m != nullptr && m->as_string() != nullptr ? *m->as_string() : std::string("<missing>");
}

// Polls until `done` holds or `limit` passes.
template <typename F> bool eventually(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

} // namespace reelmint::testing
