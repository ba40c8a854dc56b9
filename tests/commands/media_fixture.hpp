#pragma once

// A started application plus clips made by the real ffmpeg from lavfi sources, for the commands that run the
// media tools.

#include "commands/app_fixture.hpp"
#include "commands/records.hpp"
#include "ffmpeg/probe.hpp"
#include "ffmpeg/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace reelmint::testing {

using ffmpeg::testing::ClipSpec;

// Builds a call's argument object.
class ArgsBuilder {
public:
    ArgsBuilder() { m_w.begin_object(); }
    ArgsBuilder& text(std::string_view key, std::string_view value)
    {
        m_w.key(key).string(value);
        return *this;
    }
    ArgsBuilder& raw(std::string_view key, std::string_view json)
    {
        m_w.key(key).raw(json);
        return *this;
    }
    std::string take()
    {
        m_w.end_object();
        return m_w.take();
    }

private:
    json::Writer m_w;
};

class MediaApp : public ::testing::Test {
protected:
    TempFolder m_dir;
    StartedApp m_app { m_dir / "data" };

    void SetUp() override { ASSERT_TRUE(m_app.started().has_value()) << m_app.started().error(); }

    std::filesystem::path clip(std::string_view name, const ClipSpec& spec = {})
    {
        return ffmpeg::testing::make_clip(m_dir / name, spec);
    }

    // A clip stored as a video with its probed metadata, as add_video would store it (without a thumbnail).
    model::Video stored_clip(std::string_view name, const ClipSpec& spec = {})
    {
        const std::filesystem::path path = clip(name, spec);
        auto metadata = ffmpeg::probe_video(path);
        EXPECT_TRUE(metadata.has_value()) << (metadata ? "" : metadata.error().message());
        return store_video(m_app.pool(), metadata.value_or(model::VideoMetadata {}), path.string());
    }

    // A file written by ffmpeg with `args` (its inputs and options, the output path goes last), stored as a video.
    model::Video stored_source(std::string_view name, std::vector<std::string> args)
    {
        const std::filesystem::path path = m_dir / name;
        std::vector<std::string> argv { "ffmpeg", "-v", "error", "-y" };
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(path.string());
        ffmpeg::testing::run_tool(argv);
        auto metadata = ffmpeg::probe_video(path);
        EXPECT_TRUE(metadata.has_value()) << (metadata ? "" : metadata.error().message());
        return store_video(m_app.pool(), metadata.value_or(model::VideoMetadata {}), path.string());
    }

    std::filesystem::path db_file() const { return m_dir / "data" / "reelmint.db"; }
};

// A number member of any JSON number form; NaN when missing or not a number.
inline double member_number(const json::Value& v, std::string_view key)
{
    const json::Value* m = v.find(key);
    if (m == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    return std::visit(
        [](const auto& x) -> double {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T,
                              double> || std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>)
                return static_cast<double>(x);
            else
                return std::numeric_limits<double>::quiet_NaN();
        },
        m->data());
}

} // namespace reelmint::testing
