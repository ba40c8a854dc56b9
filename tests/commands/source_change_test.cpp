// A source file replaced after it was added: nothing is previewed, estimated or converted from what is there now
// under the probe of what was added; each use says so, until the file is read again.

#include "commands/media_fixture.hpp"
#include "commands/records.hpp"
#include "db/repository.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

namespace reelmint::testing {
namespace {

namespace fs = std::filesystem;
using shell::Reply;

constexpr std::string_view kChanged = "has changed since it was added";

class SourceChange : public MediaApp {
protected:
    std::string add(const fs::path& path)
    {
        const std::string id
            = member_text(m_app.ok("add_video", ArgsBuilder().text("path", path.string()).take()), "id");
        m_app.wait_idle();
        return id;
    }
    static std::string preview_args(const std::string& id)
    {
        return ArgsBuilder().text("videoId", id).raw("preset", kPagePreset).take();
    }
    static std::string job_args(const std::string& id, const fs::path& out)
    {
        return ArgsBuilder().text("videoId", id).raw("preset", kPagePreset).text("outputPath", out.string()).take();
    }
    static void expect_refused(const Reply& reply, std::string_view what)
    {
        EXPECT_EQ(reply.kind, Reply::Kind::Rejected) << what << ": " << reply.body;
        EXPECT_NE(reply.body.find(kChanged), std::string::npos) << what << ": " << reply.body;
    }
};

TEST_F(SourceChange, EachWayOfReplacingTheFileIsNoticedBeforeAPreview)
{
    struct Case {
        std::string_view what;
        std::function<void(const fs::path& source, const fs::path& other)> change;
    };
    const Case cases[] = {
        { "another clip renamed over it",
            [](const fs::path& source, const fs::path& other) { fs::rename(other, source); } },
        { "a link to another clip in its place",
            [](const fs::path& source, const fs::path& other) {
                fs::remove(source);
                fs::create_symlink(other, source);
            } },
        { "the same file written to in place",
            [](const fs::path& source, const fs::path&) { std::ofstream(source, std::ios::app) << "more bytes"; } },
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path source = clip(fmt::format("clip-{}.mp4", n), { .seconds = 6, .size = "160x120" });
        const fs::path other = clip(fmt::format("other-{}.mp4", n++), { .seconds = 7, .size = "320x240" });
        const std::string id = add(source);
        c.change(source, other);
        expect_refused(m_app.call("generate_preview", preview_args(id)), c.what);
    }
}

TEST_F(SourceChange, AReplacedFileIsNotPreviewedEstimatedOrConvertedUntilReadAgain)
{
    const fs::path source = clip("clip.mp4", { .seconds = 3, .size = "320x240" });
    const std::string id = add(source);
    fs::rename(clip("longer.mp4", { .seconds = 13, .size = "640x360" }), source);
    // A job made while the file was the one added, which the queue takes only now.
    const fs::path early_out = m_dir / "out" / "early.mp4";
    const std::string early
        = store_job(m_app.pool(), *Uuid::parse(id), model::JobStatus::AwaitingApproval, early_out.string())
              .id.to_string();

    expect_refused(m_app.call("generate_preview", preview_args(id)), "preview");
    expect_refused(m_app.call("quick_size_estimate", preview_args(id)), "estimate");
    expect_refused(m_app.call("create_job", job_args(id, m_dir / "out" / "late.mp4")), "new job");
    EXPECT_EQ(m_app.call("approve_preview", fmt::format(R"({{"jobId":"{}"}})", early)).kind, Reply::Kind::Resolved);
    const auto finished = [&] { return db::fetch_job(m_app.pool(), *Uuid::parse(early)).value().value(); };
    ASSERT_TRUE(eventually([&] { return finished().status == model::JobStatus::Failed; }))
        << model::job_status_text(finished().status);
    EXPECT_NE(finished().error.value_or("").find(kChanged), std::string::npos) << finished().error.value_or("");
    EXPECT_FALSE(fs::exists(early_out));
    // The list still holds what was added: nothing was read from the new file behind the user's back.
    const std::string id_args = fmt::format(R"({{"id":"{}"}})", id);
    EXPECT_LT(member_number(m_app.ok("get_video_metadata", id_args), "durationSeconds"), 4.0);

    // Read again, the file is taken as it is now, and used.
    EXPECT_GT(member_number(m_app.ok("refresh_video_metadata", id_args), "durationSeconds"), 12.0);
    EXPECT_EQ(m_app.call("generate_preview", preview_args(id)).kind, Reply::Kind::Resolved);
}

} // namespace
} // namespace reelmint::testing
