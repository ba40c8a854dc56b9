/*
 * Tests the repository functions that map videos, jobs, presets and settings to SQLite rows, each
 * on a fresh database file opened with open_database and seeded with the built-in presets. Most
 * tests write through the repository and read back through it. RawDb is used to inspect stored
 * text or to plant rows directly, so stored formats and decoding failures can be checked without
 * the repository in between. The job tests cover list order, partial status updates and the
 * conditional status moves, checked status by status. A parameterised suite plants one undecodable
 * column per case and expects the whole list read to fail with that column's exact error.
 */
#include "db/database.hpp"
#include "db/repository.hpp"
#include "db/transaction.hpp"
#include "db_fixture.hpp"

#include <algorithm>
#include <map>

namespace reelmint::db {
namespace {

using model::JobStatus;
using test::at;
using test::RawDb;
using test::sample_job;
using test::sample_video;
using test::TempDir;

// Builds an SQL string literal by doubling every single quote, so it's becomes 'it''s'; it is used
// only to build the raw SQL in these tests.
std::string sql_quote(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// Members are initialised in declaration order, so dir and file are set before open() runs for
// pool.
class Repository : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir.path() / "reelmint.db";
    Pool pool = open();

    Pool open()
    {
        // Throws instead of using ASSERT_*, because those macros only work in functions returning
        // void, and this runs during member initialisation.
        auto opened = open_database(file);
        if (!opened)
            throw std::runtime_error(opened.error().diagnostic());
        if (auto seeded = seed_builtin_presets(*opened); !seeded)
            throw std::runtime_error(seeded.error().diagnostic());
        return *opened;
    }

    // Inserts a sample video and returns it for later comparison; a failed insert is recorded
    // without stopping the test.
    model::Video add_video(std::string name, Timestamp added_at)
    {
        auto v = sample_video(std::move(name), added_at);
        EXPECT_TRUE(insert_video(pool, v));
        return v;
    }
    model::Job add_job(const model::Video& v, Timestamp created_at, JobStatus status = JobStatus::Queued)
    {
        auto j = sample_job(v, created_at, status);
        auto inserted = insert_job(pool, j);
        EXPECT_TRUE(inserted) << inserted.error().diagnostic();
        return j;
    }
};

// --- videos ------------------------------------------------------------------------------------------------

TEST_F(Repository, VideoRoundTripsWithEveryColumn)
{
    // The fractional part is stored with six digits, as the added_at check below shows.
    auto v = sample_video("clip.mov", at(1'740'821'405, 123'456'000));
    // Covers an absent optional, an empty list, and a size above 32 bits, so each survives the
    // JSON round trip.
    v.metadata = model::VideoMetadata { .duration_seconds = 12.5,
        .width = 1920,
        .height = 1080,
        .framerate = 29.97,
        .video_codec = "h264",
        .audio_codec = "aac",
        .bitrate_kbps = 8000,
        .size_bytes = 5'000'000'000ULL,
        .has_audio = true,
        .pixel_format = std::nullopt,
        .sample_aspect = "64:45",
        .video_profile = "High",
        .audio_sample_rate = 48000,
        .audio_codecs = std::vector<std::string> { "aac", "ac3" },
        .subtitle_codecs = std::vector<std::string> {} };
    v.trim = model::TrimRange { 1.5, 10.0 };
    v.thumbnail_path = "/thumbs/a.jpg";
    v.skip_preview = true;
    ASSERT_TRUE(insert_video(pool, v));

    auto got = fetch_video(pool, v.id);
    // On failure, prints "none" for a successful read that found no row, or the error's diagnostic
    // otherwise.
    ASSERT_TRUE(got && *got) << (got ? "none" : got.error().diagnostic());
    EXPECT_EQ(**got, v);

    RawDb raw(file);
    // added_at is stored as RFC 3339 text with microseconds and an explicit +00:00 offset.
    EXPECT_EQ(raw.scalar("SELECT added_at FROM videos"), "2025-03-01T09:30:05.123456+00:00");
    // The trim is stored as JSON with camelCase keys, and 10.0 keeps its decimal point.
    EXPECT_EQ(raw.scalar("SELECT trim_json FROM videos"), R"({"startSeconds":1.5,"endSeconds":10.0})");
}

// A missing row is a success with an empty optional on read, and a success that changes nothing on
// update or delete.
TEST_F(Repository, UnknownIdsReadAsNoneAndWriteAsSuccess)
{
    const Uuid unknown = Uuid::random();
    auto v = fetch_video(pool, unknown);
    ASSERT_TRUE(v);
    EXPECT_FALSE(*v);
    auto j = fetch_job(pool, unknown);
    ASSERT_TRUE(j);
    EXPECT_FALSE(*j);
    auto p = fetch_preset(pool, unknown);
    ASSERT_TRUE(p);
    EXPECT_FALSE(*p);

    EXPECT_TRUE(delete_video(pool, unknown));
    EXPECT_TRUE(delete_job_row(pool, unknown));
    EXPECT_TRUE(delete_preset_row(pool, unknown));
    EXPECT_TRUE(update_video_trim(pool, unknown, std::nullopt));
    EXPECT_TRUE(update_job_status(pool, unknown, JobStatus::Failed, std::nullopt, std::nullopt, "x"));
}

// Each update writes only its own column, so later updates do not overwrite earlier ones.
TEST_F(Repository, VideoUpdatesTouchOnlyTheirColumn)
{
    auto v = add_video("a.mp4", at(100));
    ASSERT_TRUE(update_video_trim(pool, v.id, model::TrimRange { 2, 4 }));
    ASSERT_TRUE(update_video_thumbnail(pool, v.id, "/t/a.jpg"));
    ASSERT_TRUE(update_video_skip_preview(pool, v.id, true));
    model::VideoMetadata m;
    m.duration_seconds = 9;
    m.width = 2;
    m.video_codec = "vp9";
    ASSERT_TRUE(update_video_metadata(pool, v.id, m));

    auto got = fetch_video(pool, v.id);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->trim, (model::TrimRange { 2, 4 }));
    EXPECT_EQ((*got)->thumbnail_path, "/t/a.jpg");
    EXPECT_TRUE((*got)->skip_preview);
    EXPECT_EQ((*got)->metadata, m);

    ASSERT_TRUE(update_video_trim(pool, v.id, std::nullopt)); // clears
    got = fetch_video(pool, v.id);
    ASSERT_TRUE(got && *got);
    // Clearing the trim leaves the metadata written earlier in place.
    EXPECT_FALSE((*got)->trim);
    EXPECT_EQ((*got)->metadata, m);
}

// Videos are listed by added_at in ascending order; the half second on "early" makes no difference
// here, since 100 is already the smallest.
TEST_F(Repository, VideosListOldestFirst)
{
    add_video("late", at(300));
    add_video("early", at(100, 500'000'000));
    add_video("middle", at(200));
    auto list = fetch_videos(pool);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].filename, "early");
    EXPECT_EQ((*list)[1].filename, "middle");
    EXPECT_EQ((*list)[2].filename, "late");
}

// Deleting a video takes its two jobs with it and leaves the other video's job in place.
TEST_F(Repository, DeletingAVideoDeletesItsJobs)
{
    auto kept = add_video("kept", at(1));
    auto gone = add_video("gone", at(2));
    add_job(kept, at(10));
    add_job(gone, at(11));
    add_job(gone, at(12));
    ASSERT_TRUE(delete_video(pool, gone.id));
    auto jobs = fetch_jobs(pool);
    ASSERT_TRUE(jobs);
    ASSERT_EQ(jobs->size(), 1u);
    EXPECT_EQ(jobs->front().video_id, kept.id);
}

TEST_F(Repository, JobForAnUnknownVideoAndDuplicateIdsAreRefused)
{
    // A job whose video was never inserted.
    auto orphan = sample_job(sample_video("never-added", at(1)), at(2), JobStatus::Queued);
    auto refused = insert_job(pool, orphan);
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().is<err::Database>());
    // The foreign-key failure comes back as a Database error whose text contains "FOREIGN KEY".
    EXPECT_NE(refused.error().get<err::Database>()->text.find("FOREIGN KEY"), std::string::npos);

    auto v = add_video("a", at(1));
    auto again = insert_video(pool, v);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is<err::Database>());
    auto j = add_job(v, at(3));
    // A second insert of the same job id is refused as well.
    EXPECT_FALSE(insert_job(pool, j));
}

// --- jobs --------------------------------------------------------------------------------------------------

TEST_F(Repository, JobRoundTripsAndListsInTheirOrders)
{
    auto v = add_video("a", at(1));
    auto j = sample_job(v, at(50, 1'000'000), JobStatus::Failed);
    j.started_at = at(60);
    j.finished_at = at(70, 5);
    j.progress = model::JobProgress { 50, 24.5f, 1.25f, 30, 1200 };
    j.preview = model::PreviewState { 3, 5, "/p/preview-1.mp4", at(55) };
    // An empty error text must come back as empty text, not as an absent value.
    j.error = "";
    ASSERT_TRUE(insert_job(pool, j));
    auto got = fetch_job(pool, j.id);
    ASSERT_TRUE(got && *got) << (got ? "none" : got.error().diagnostic());
    EXPECT_EQ(**got, j); // the empty error stays an empty text

    auto queued_late = add_job(v, at(90), JobStatus::Queued);
    auto running_early = add_job(v, at(20), JobStatus::Running);
    auto done = add_job(v, at(80), JobStatus::Completed);
    auto approved = add_job(v, at(40), JobStatus::Approved);

    auto all = fetch_jobs(pool);
    ASSERT_TRUE(all);
    std::vector<Uuid> ids;
    for (const auto& job : *all)
        ids.push_back(job.id);
    // fetch_jobs lists by created_at in descending order: 90, 80, 50, 40, 20.
    EXPECT_EQ(ids, (std::vector<Uuid> { queued_late.id, done.id, j.id, approved.id, running_early.id }));

    auto active = fetch_active_jobs(pool);
    ASSERT_TRUE(active);
    ids.clear();
    for (const auto& job : *active)
        ids.push_back(job.id);
    // Only the unfinished statuses are active, in ascending created_at order: Running at 20,
    // Approved at 40, Queued at 90; the Completed and Failed jobs are left out.
    EXPECT_EQ(ids, (std::vector<Uuid> { running_early.id, approved.id, queued_late.id }));
}

TEST_F(Repository, JobStatusUpdateKeepsWhatIsNotGivenAndReplacesWhatIs)
{
    auto v = add_video("a", at(1));
    auto j = add_job(v, at(2));

    // A nullopt argument keeps the stored value, and a given one replaces it.
    ASSERT_TRUE(update_job_status(pool, j.id, JobStatus::Running, at(10), std::nullopt, std::nullopt));
    ASSERT_TRUE(update_job_status(pool, j.id, JobStatus::Failed, std::nullopt, at(20), "boom"));
    auto got = fetch_job(pool, j.id);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->status, JobStatus::Failed);
    EXPECT_EQ((*got)->started_at, at(10));
    EXPECT_EQ((*got)->finished_at, at(20));
    EXPECT_EQ((*got)->error, "boom");

    // Requeued: nothing given keeps everything; a new start replaces the old one.
    ASSERT_TRUE(update_job_status(pool, j.id, JobStatus::Queued, std::nullopt, std::nullopt, std::nullopt));
    // The new start replaces the old one, while finished_at stays at 20.
    ASSERT_TRUE(update_job_status(pool, j.id, JobStatus::Running, at(30), std::nullopt, ""));
    got = fetch_job(pool, j.id);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->status, JobStatus::Running);
    EXPECT_EQ((*got)->started_at, at(30));
    EXPECT_EQ((*got)->finished_at, at(20));
    EXPECT_EQ((*got)->error, ""); // an empty text replaces, it does not clear
}

// The two conditional finishing writes change an unfinished job and leave a finished one exactly as it is, in
// whichever order a cancel and a worker's final write reach the database.
TEST_F(Repository, FinishingWritesLeaveAFinishedJobAlone)
{
    auto v = add_video("a", at(1));
    struct Case {
        JobStatus before;
        bool changes;
    };
    // The first five statuses are unfinished and the last three are finished.
    const Case cases[] = {
        { JobStatus::Queued, true },
        { JobStatus::Approved, true },
        { JobStatus::GeneratingPreview, true },
        { JobStatus::AwaitingApproval, true },
        { JobStatus::Running, true },
        { JobStatus::Completed, false },
        { JobStatus::Failed, false },
        { JobStatus::Cancelled, false },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(model::job_status_text(c.before)));
        for (const bool by_cancel : { true, false }) {
            // n gives each job its own created_at across every case and both writes.
            auto j = add_job(v, at(10 + n++), c.before);
            // Plants known started, finished and error values so the check can see which fields
            // the finishing write changed.
            ASSERT_TRUE(update_job_status(pool, j.id, c.before, at(100), at(101), "earlier"));
            auto changed = by_cancel ? cancel_unfinished_job(pool, j.id, at(200), "cancelled by user")
                                     : finish_unfinished_job(pool, j.id, JobStatus::Completed, at(200), std::nullopt);
            ASSERT_TRUE(changed) << changed.error().diagnostic();
            // The returned bool says whether the row was changed.
            EXPECT_EQ(*changed, c.changes);
            const model::Job got = fetch_job(pool, j.id).value().value();
            // Neither finishing write touches started_at.
            EXPECT_EQ(got.started_at, at(100));
            if (!c.changes) {
                EXPECT_EQ(got.status, c.before);
                EXPECT_EQ(got.finished_at, at(101));
                EXPECT_EQ(got.error, "earlier");
            } else if (by_cancel) {
                EXPECT_EQ(got.status, JobStatus::Cancelled);
                EXPECT_EQ(got.finished_at, at(200));
                EXPECT_EQ(got.error, "cancelled by user");
            } else {
                EXPECT_EQ(got.status, JobStatus::Completed);
                EXPECT_EQ(got.finished_at, at(200));
                EXPECT_EQ(got.error, "earlier") << "no error given keeps the stored one";
            }
        }
    }

    // A failure stores its text; an unknown id changes nothing and is no error.
    auto j = add_job(v, at(50), JobStatus::Running);
    EXPECT_EQ(finish_unfinished_job(pool, j.id, JobStatus::Failed, at(60), "ffmpeg exited with code 1: x"), true);
    EXPECT_EQ(fetch_job(pool, j.id).value().value().error, "ffmpeg exited with code 1: x");
    // A fixed id that is never inserted.
    const auto unknown = Uuid::parse("00000000-0000-0000-0000-0000000000ff").value();
    EXPECT_EQ(cancel_unfinished_job(pool, unknown, at(60), "cancelled by user"), false);
    EXPECT_EQ(finish_unfinished_job(pool, unknown, JobStatus::Completed, at(60), std::nullopt), false);
}

// The conditional moves of a worker's start, an approval and a requeue: each changes only a job in one of the
// statuses it accepts and leaves any other (one that a cancel, the queue or another call has moved on) exactly as
// it is.
TEST_F(Repository, ConditionalMovesChangeOnlyTheStatusesTheyAccept)
{
    auto v = add_video("a", at(1));
    enum class Move { Start, Approve, Requeue };
    struct Case {
        const char* name;
        Move move;
        std::vector<JobStatus> accepted;
        JobStatus after;
    };
    // The statuses each move accepts, and the status it moves a job to.
    const Case cases[] = {
        { "start", Move::Start, { JobStatus::Queued, JobStatus::Approved }, JobStatus::Running },
        { "approve", Move::Approve, { JobStatus::Queued, JobStatus::AwaitingApproval }, JobStatus::Approved },
        { "requeue", Move::Requeue, { JobStatus::Completed, JobStatus::Failed, JobStatus::Cancelled },
            JobStatus::Queued },
    };
    const JobStatus every[]
        = { JobStatus::Queued, JobStatus::Approved, JobStatus::GeneratingPreview, JobStatus::AwaitingApproval,
              JobStatus::Running, JobStatus::Completed, JobStatus::Failed, JobStatus::Cancelled };
    // The final return is reached only for a value outside the three listed moves, so every path
    // returns a Result<bool>.
    auto apply = [&](Move move, const Uuid& id) {
        switch (move) {
        case Move::Start:
            return start_dispatched_job(pool, id, at(200));
        case Move::Approve:
            return approve_waiting_job(pool, id);
        case Move::Requeue:
            return requeue_finished_job(pool, id, at(200), "/out/moved.mp4");
        }
        return Result<bool>(false);
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const JobStatus before : every) {
            SCOPED_TRACE(std::string(c.name) + " from " + std::string(model::job_status_text(before)));
            auto j = add_job(v, at(10 + n++), before);
            // Plants known values, so a refused move can be compared with the whole stored row.
            ASSERT_TRUE(update_job_status(pool, j.id, before, at(100), at(101), "earlier"));
            const model::Job stored = fetch_job(pool, j.id).value().value();
            const bool accepted = std::ranges::find(c.accepted, before) != c.accepted.end();

            auto changed = apply(c.move, j.id);
            ASSERT_TRUE(changed) << changed.error().diagnostic();
            EXPECT_EQ(*changed, accepted);
            const model::Job got = fetch_job(pool, j.id).value().value();
            if (!accepted) {
                // A refused move returns false and leaves every field as it was.
                EXPECT_EQ(got, stored);
                continue;
            }
            // Start and requeue set started_at and approve keeps it; requeue also resets the error
            // to empty text and sets the output path, while finished_at keeps its stored value in
            // every move.
            model::Job expected = stored;
            expected.status = c.after;
            if (c.move != Move::Approve)
                expected.started_at = at(200);
            if (c.move == Move::Requeue) {
                expected.error = "";
                expected.output_path = "/out/moved.mp4";
            }
            EXPECT_EQ(got, expected);
        }
        const auto unknown = Uuid::parse("00000000-0000-0000-0000-0000000000fe").value();
        // An unknown id is refused with false, not an error.
        EXPECT_EQ(apply(c.move, unknown), false);
    }
}

// A list decodes a snapshot or progress text that repeats the previous row's only once; every job still comes
// back with its own.
TEST_F(Repository, JobsListedInRunsOfOneSnapshotKeepTheirOwnSnapshotAndProgress)
{
    auto v = add_video("a", at(1));
    const model::EncodingPreset first = BUILTIN_PRESETS[0];
    const model::EncodingPreset second = BUILTIN_PRESETS[1];
    // Snapshots come in runs: two of the first, one of the second, then two of the first again.
    const model::EncodingPreset order[] = { first, first, second, first, first };
    std::vector<model::Job> stored;
    for (std::size_t i = 0; i < std::size(order); ++i) {
        auto j = sample_job(v, at(10 + static_cast<std::int64_t>(i)), JobStatus::Running);
        j.preset_snapshot = order[i];
        // Gives progress frame counts 7, 7, 2, 3, 4, so the first two rows also repeat their
        // progress.
        j.progress.frames_processed = i < 2 ? 7 : i;
        ASSERT_TRUE(insert_job(pool, j));
        // Inserting at the front matches fetch_jobs, which lists newest first.
        stored.insert(stored.begin(), j); // newest first, as listed
    }
    auto listed = fetch_jobs(pool);
    ASSERT_TRUE(listed) << listed.error().diagnostic();
    EXPECT_EQ(*listed, stored);
    std::vector<model::Job> visited;
    // visit_jobs passes each job to the callback and must give the same jobs in the same order as
    // fetch_jobs.
    ASSERT_TRUE(visit_jobs(pool, [&visited](const model::Job& j) { visited.push_back(j); }));
    EXPECT_EQ(visited, stored);
}

// On a connection the caller holds, several operations are one transaction: a video and its job land together or
// not at all, and the caller reads its own writes before they are committed.
TEST_F(Repository, OperationsOnAHeldConnectionShareItsTransaction)
{
    auto held = pool.acquire();
    ASSERT_TRUE(held) << held.error().diagnostic();
    Connection& connection = **held;
    // The first pass rolls back and the second commits, both on the same held connection.
    for (const bool commit : { false, true }) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        const auto v = sample_video(commit ? "kept" : "dropped", at(1));
        const auto j = sample_job(v, at(2), JobStatus::Queued);
        {
            // Leaving this scope without commit() rolls the transaction back, as the first pass
            // checks.
            auto transaction = Transaction::begin(connection);
            ASSERT_TRUE(transaction) << transaction.error().diagnostic();
            ASSERT_TRUE(insert_video(connection, v));
            ASSERT_TRUE(insert_job(connection, j));
            EXPECT_EQ(start_dispatched_job(connection, j.id, at(3)), true);
            // The same connection sees its own uncommitted insert and status change.
            EXPECT_EQ(fetch_job(connection, j.id).value().value().status, JobStatus::Running);
            if (commit) {
                ASSERT_TRUE(transaction->commit());
            }
        }
        // After the transaction's scope has ended, the rows exist only if they were committed.
        auto video = fetch_video(pool, v.id);
        ASSERT_TRUE(video);
        EXPECT_EQ(video->has_value(), commit);
        auto job = fetch_job(pool, j.id);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->has_value(), commit);
    }
}

TEST_F(Repository, ProgressUpdateReplacesOnlyTheProgress)
{
    auto v = add_video("a", at(1));
    auto j = add_job(v, at(2));
    // The progress includes an absent optional, and the status must stay Queued.
    const model::JobProgress p { 75, 30, 2, std::nullopt, 900 };
    ASSERT_TRUE(update_job_progress(pool, j.id, p));
    auto got = fetch_job(pool, j.id);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->progress, p);
    EXPECT_EQ((*got)->status, JobStatus::Queued);
}

// --- presets -----------------------------------------------------------------------------------------------

TEST_F(Repository, PresetUpsertKeepsCreatedAtAndBuiltinColumn)
{
    RawDb raw(file);
    const std::string id = BUILTIN_PRESETS[0].id.to_string();
    // Records the seeded created_at so the check can show that the upsert kept it.
    const std::string created = raw.scalar("SELECT created_at FROM presets WHERE id = '" + id + "'");

    model::EncodingPreset saved = BUILTIN_PRESETS[0];
    saved.name = "zz renamed";
    saved.is_builtin = false;
    // Renames the preset and clears its built-in flag in the saved value.
    ASSERT_TRUE(upsert_preset(pool, saved));

    // One scalar joins three columns: created_at and the is_builtin column keep their stored
    // values, and only the name changes.
    EXPECT_EQ(raw.scalar("SELECT created_at || '|' || is_builtin || '|' || name FROM presets WHERE id = '" + id + "'"),
        created + "|1|zz renamed");
    auto got = fetch_preset(pool, saved.id);
    ASSERT_TRUE(got && *got);
    // The row's column still says 1, but the fetched flag is false, because it is decoded from the
    // payload.
    EXPECT_FALSE((*got)->is_builtin); // the flag comes from the stored JSON
    auto list = fetch_presets(pool);
    ASSERT_TRUE(list);
    // The list at the end of the next test shows six built-in presets first, so an index below 6
    // means the preset is still ordered among them.
    EXPECT_LT(std::ranges::find(*list, saved) - list->begin(), 6); // still ordered among the built-in rows
}

TEST_F(Repository, PresetsListBuiltinsFirstThenByBytes)
{
    model::EncodingPreset alpha = BUILTIN_PRESETS[1];
    alpha.id = Uuid::random();
    alpha.is_builtin = false;
    alpha.name = "alpha";
    model::EncodingPreset zeta = alpha;
    zeta.id = Uuid::random();
    zeta.name = "Zeta";
    ASSERT_TRUE(upsert_preset(pool, alpha));
    ASSERT_TRUE(upsert_preset(pool, zeta));

    auto list = fetch_presets(pool);
    ASSERT_TRUE(list);
    std::vector<std::string> names;
    for (const auto& p : *list)
        names.push_back(p.name);
    // Names compare by bytes, so uppercase "Zeta" sorts before lowercase "alpha", and both come
    // after the six built-ins.
    EXPECT_EQ(names,
        (std::vector<std::string> { "Archive (H.265)", "Compress Heavily (H.264)", "Copy (Remux Only)",
            "Original Quality (H.264)", "Original Quality (H.265)", "Web Optimized (H.264)", "Zeta", "alpha" }));
}

// --- values that come from outside -------------------------------------------------------------------------

TEST_F(Repository, OutsideTextIsStoredVerbatimNeverAsSql)
{
    // The text contains quotes, statement terminators and comment markers, and the thumbnail path
    // contains parameter markers.
    auto v = sample_video("x'); DROP TABLE jobs; --", at(1));
    v.source_path = "/in/Robert'); DELETE FROM videos; --\".mp4";
    v.thumbnail_path = "?1 ?2 :name @x $y";
    ASSERT_TRUE(insert_video(pool, v));
    add_job(v, at(2));
    auto got = fetch_video(pool, v.id);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, v);
    auto jobs = fetch_jobs(pool);
    ASSERT_TRUE(jobs);
    // The job table is still there with its one row, and the video reads back identical.
    EXPECT_EQ(jobs->size(), 1u);
}

TEST_F(Repository, PathBytesThatAreNotUtf8AreStoredAsReplacementCharacters)
{
    auto v = sample_video("ok.mp4", at(1));
    v.source_path = "/in/caf\xE9.mp4"; // Latin-1 byte
    ASSERT_TRUE(insert_video(pool, v));
    auto got = fetch_video(pool, v.id);
    ASSERT_TRUE(got && *got) << (got ? "none" : got.error().diagnostic());
    // The invalid byte becomes one replacement character in its three-byte UTF-8 form.
    EXPECT_EQ((*got)->source_path, "/in/caf\xEF\xBF\xBD.mp4");
}

// --- stored data that cannot be decoded --------------------------------------------------------------------

enum class Op { FetchVideos, FetchJobs, FetchPresets };
// Which AppError alternative a case expects.
enum class Kind { Internal, Database };

// One planted row: the list it breaks, the columns it overrides, and the error kind and text the
// list must fail with.
struct BadRow {
    const char* name;
    Op op;
    std::map<std::string, std::string> overrides; // column -> SQL literal
    Kind kind;
    std::string expected; // exact text, or a prefix when it ends with "*"
};

// Lets googletest print a case by its name instead of the raw bytes of the struct.
void PrintTo(const BadRow& bad, std::ostream* os)
{
    *os << bad.name;
}

// Removes a trailing "*", so "abc*" becomes "abc".
std::string strip_star(const std::string& s)
{
    return s.ends_with('*') ? s.substr(0, s.size() - 1) : s;
}

// Most expected texts come from the same parsers the repository uses, with their prefixes added,
// so the cases follow those parsers' wording.
std::vector<BadRow> bad_rows()
{
    // The same parse failures are reused by several cases.
    const auto uuid_failure = "uuid: " + Uuid::parse("not-a-uuid").error();
    const auto time_failure = Timestamp::parse_rfc3339("yesterday").error();
    return {
        { "VideoId", Op::FetchVideos, { { "id", "'not-a-uuid'" } }, Kind::Internal, uuid_failure },
        { "VideoAddedAt", Op::FetchVideos, { { "added_at", "'yesterday'" } }, Kind::Internal, time_failure },
        { "VideoMetadata", Op::FetchVideos, { { "metadata_json", "'{'" } }, Kind::Internal,
            "json: " + model::read_video_metadata("{").error() },
        { "VideoTrim", Op::FetchVideos, { { "trim_json", R"('{"startSeconds":1}')" } }, Kind::Internal,
            "json: " + model::read_trim_range(R"({"startSeconds":1})").error() },
        { "VideoFirstFailingColumnDecides", Op::FetchVideos,
            { { "id", "'not-a-uuid'" }, { "added_at", "'yesterday'" } }, Kind::Internal, uuid_failure },
        { "VideoFilenameBlob", Op::FetchVideos, { { "filename", "X'41'" } }, Kind::Database, "column `filename`*" },
        { "VideoPathNotUtf8", Op::FetchVideos, { { "source_path", "CAST(X'FF' AS TEXT)" } }, Kind::Database,
            "column `source_path`*" },
        { "JobVideoId", Op::FetchJobs, { { "video_id", "'not-a-uuid'" } }, Kind::Internal, uuid_failure },
        { "JobPreset", Op::FetchJobs, { { "preset_snapshot", "'{}'" } }, Kind::Internal,
            "json: " + model::read_encoding_preset("{}").error() },
        { "JobStatusCase", Op::FetchJobs, { { "status", "'Queued'" } }, Kind::Internal,
            "invalid job status in db: Queued" },
        { "JobStartedAt", Op::FetchJobs, { { "started_at", "'yesterday'" } }, Kind::Internal, time_failure },
        { "JobProgress", Op::FetchJobs, { { "progress_json", R"('{"percent":1}')" } }, Kind::Internal,
            "json: " + model::read_job_progress(R"({"percent":1})").error() },
        { "JobPreview", Op::FetchJobs, { { "preview_json", "'[]'" } }, Kind::Internal,
            "json: " + model::read_preview_state("[]").error() },
        { "JobOutputBlob", Op::FetchJobs, { { "output_path", "X'00'" } }, Kind::Database, "column `output_path`*" },
        { "PresetPayload", Op::FetchPresets, { { "payload_json", "'nope'" } }, Kind::Internal,
            "json: " + model::read_encoding_preset("nope").error() },
    };
}

// The repository fixture run once for each BadRow.
class UndecodableRow : public Repository, public ::testing::WithParamInterface<BadRow> { };

TEST_P(UndecodableRow, FailsTheWholeListWithItsError)
{
    const BadRow& bad = GetParam();
    // A good video and job are stored first, so the list is not otherwise empty and the single bad
    // row alone must fail it.
    auto good = add_video("good", at(1));
    add_job(good, at(2), JobStatus::Queued);

    // A fixed id for the planted video.
    const std::string bad_video = "00000000-0000-0000-0000-0000000000aa";
    std::map<std::string, std::string> columns;
    std::string table;
    // The columns each table needs for a decodable row; the planted job points at the good video
    // so that the foreign key holds.
    if (bad.op == Op::FetchVideos) {
        table = "videos";
        columns = std::map<std::string, std::string> { { "id", sql_quote(bad_video) }, { "source_path", "'/in/b'" },
            { "filename", "'b'" }, { "added_at", "'2024-01-01T00:00:00+00:00'" } };
    } else if (bad.op == Op::FetchJobs) {
        table = "jobs";
        columns = std::map<std::string, std::string> { { "id", "'00000000-0000-0000-0000-0000000000bb'" },
            { "video_id", sql_quote(good.id.to_string()) },
            { "preset_snapshot", sql_quote(model::write_encoding_preset(BUILTIN_PRESETS[0])) },
            { "output_path", "'/out/b'" }, { "status", "'queued'" }, { "created_at", "'2024-01-01T00:00:00+00:00'" },
            { "progress_json", sql_quote(model::write_job_progress(model::JobProgress {})) } };
    } else {
        table = "presets";
        columns = std::map<std::string, std::string> { { "id", "'00000000-0000-0000-0000-0000000000cc'" },
            { "name", "'b'" }, { "is_builtin", "0" }, { "payload_json", "'{}'" },
            { "created_at", "'2024-01-01T00:00:00+00:00'" } };
    }
    // A case's overrides replace these columns or add new ones.
    for (const auto& [column, literal] : bad.overrides)
        columns[column] = literal;
    std::string names;
    std::string values;
    // Both strings are built in the same pass over the map, so names and values stay aligned.
    for (const auto& [column, literal] : columns) {
        names += (names.empty() ? "" : ", ") + column;
        values += (values.empty() ? "" : ", ") + literal;
    }
    {
        // The insert goes around the repository's encoding, and the raw handle is closed before
        // the lists are read.
        RawDb raw(file);
        raw.exec("INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")");
    }

    std::optional<AppError> error;
    switch (bad.op) {
    case Op::FetchVideos:
        if (auto r = fetch_videos(pool); !r)
            error = r.error();
        break;
    case Op::FetchJobs:
        if (auto r = fetch_jobs(pool); !r)
            error = r.error();
        // The list written while its rows are read fails with the same error.
        if (auto r = visit_jobs(pool, [](const model::Job&) {}); !r)
            EXPECT_EQ(r.error().diagnostic(), error ? error->diagnostic() : "");
        else
            ADD_FAILURE() << "visit_jobs read the bad row";
        break;
    case Op::FetchPresets:
        if (auto r = fetch_presets(pool); !r)
            error = r.error();
        break;
    }
    ASSERT_TRUE(error) << "the list was returned";
    std::string text;
    if (bad.kind == Kind::Internal) {
        ASSERT_TRUE(error->is<err::Internal>()) << error->diagnostic();
        text = error->get<err::Internal>()->text;
    } else {
        ASSERT_TRUE(error->is<err::Database>()) << error->diagnostic();
        text = error->get<err::Database>()->text;
    }
    // A trailing "*" turns the expectation into a prefix check.
    if (bad.expected.ends_with('*'))
        EXPECT_TRUE(text.starts_with(strip_star(bad.expected))) << text;
    else
        EXPECT_EQ(text, bad.expected);
}

// Each test is named after its BadRow's name.
INSTANTIATE_TEST_SUITE_P(Rows, UndecodableRow, ::testing::ValuesIn(bad_rows()),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Repository, AMisspelledStatusIsNotAmongTheActiveJobs)
{
    auto v = add_video("a", at(1));
    auto j = add_job(v, at(2));
    // Capitalised, the status no longer matches the stored lowercase form.
    RawDb(file).exec("UPDATE jobs SET status = 'Queued'");
    auto active = fetch_active_jobs(pool);
    ASSERT_TRUE(active);
    // The active list leaves the row out without failing, while reading that one job fails on its
    // status.
    EXPECT_TRUE(active->empty());
    auto one = fetch_job(pool, j.id);
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error(), AppError(err::Internal { "invalid job status in db: Queued" }));
}

// Only integer values that fit in 32 bits are read, and any non-zero one is true; text, 2^32 and a
// real all read as false.
TEST_F(Repository, SkipPreviewThatIsNotA32BitIntegerReadsAsFalse)
{
    struct Stored {
        const char* literal;
        bool expected;
    };
    for (const Stored& s : { Stored { "2", true }, Stored { "-1", true }, Stored { "0", false },
             Stored { "'yes'", false }, Stored { "4294967296", false }, Stored { "1.5", false } }) {
        auto v = add_video("a", at(1));
        RawDb(file).exec(
            "UPDATE videos SET skip_preview = " + std::string(s.literal) + " WHERE id = '" + v.id.to_string() + "'");
        auto got = fetch_video(pool, v.id);
        ASSERT_TRUE(got && *got) << s.literal;
        EXPECT_EQ((*got)->skip_preview, s.expected) << s.literal;
    }
}

// --- settings ----------------------------------------------------------------------------------------------

TEST_F(Repository, SettingsDefaultWhenMissingOrUndecodable)
{
    // With no settings row, the defaults are returned.
    auto missing = load_settings(pool);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, model::AppSettings {});

    RawDb raw(file);
    // Malformed JSON, an object missing fields, and valid JSON followed by trailing text must all
    // load as the defaults.
    for (const char* stored : { "{not json", R"({"parallelJobs":2})", R"({"parallelJobs":2,"theme":"dark",
                 "hwAccelOverride":"auto","keepPreviewFiles":false,"verboseFfmpegLog":false} trailing)" }) {
        // The upsert reuses the one key, so each loop pass replaces the previous value.
        raw.exec("INSERT INTO settings (key, value) VALUES ('app_settings', " + sql_quote(stored)
            + ") ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        auto loaded = load_settings(pool);
        ASSERT_TRUE(loaded) << stored;
        EXPECT_EQ(*loaded, model::AppSettings {}) << stored;
        // Loading the defaults does not rewrite the stored value.
        EXPECT_EQ(raw.scalar("SELECT value FROM settings"), stored); // left as it was
    }

    model::AppSettings mine;
    mine.parallel_jobs = 3;
    mine.theme = model::Theme::Dark;
    mine.library_folders = { "/a", "/b" };
    ASSERT_TRUE(store_settings(pool, mine));
    ASSERT_TRUE(store_settings(pool, mine)); // the second store replaces, it does not duplicate
    auto loaded = load_settings(pool);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, mine);
    // Two stores leave a single row.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM settings"), "1");
}

TEST_F(Repository, SettingsValueThatIsNotTextIsADatabaseError)
{
    // A blob value fails with a Database error, while undecodable text falls back to the defaults.
    RawDb(file).exec("INSERT INTO settings (key, value) VALUES ('app_settings', X'7B7D')");
    auto loaded = load_settings(pool);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().is<err::Database>()) << loaded.error().diagnostic();
}

} // namespace
} // namespace reelmint::db
