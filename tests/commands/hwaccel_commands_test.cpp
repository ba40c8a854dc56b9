// The hardware-encoder commands: the first answer comes from the real ffmpeg, later ones from the cache until
// a refresh.

#include "commands/media_fixture.hpp"
#include "ffmpeg/hwaccel.hpp"

#include <gtest/gtest.h>

namespace reelmint::testing {
namespace {

using shell::Reply;

TEST(HwAccelCommands, DetectAnswersFromTheCacheAndRefreshAsksFfmpegAgain)
{
    TempFolder dir;
    StartedApp app(dir / "data");
    ASSERT_TRUE(app.started().has_value());
    // What this machine's ffmpeg can really encode with, asked without the cache.
    const std::string real = ffmpeg::write_hw_backend_list(ffmpeg::detect_hw_encoders().value());

    // Whatever the cache holds is the answer: no ffmpeg is asked.
    const ffmpeg::HwBackendList planted { { model::HwBackend::Amf, true, false, false } };
    ASSERT_TRUE(ffmpeg::hw_accel_cache().refresh([&] { return Result<ffmpeg::HwBackendList>(planted); }));
    const Reply cached = app.call("detect_hw_accel_cmd", "{}");
    EXPECT_EQ(cached, (Reply { Reply::Kind::Resolved, R"([{"backend":"amf","h264":true,"h265":false,"av1":false}])" }));

    EXPECT_EQ(app.call("refresh_hw_accel_cmd"), (Reply { Reply::Kind::Resolved, real }));
    EXPECT_EQ(app.call("detect_hw_accel_cmd"), (Reply { Reply::Kind::Resolved, real }));
}

} // namespace
} // namespace reelmint::testing
