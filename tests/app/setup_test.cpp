/*
 * Checks what setup_app does at each start of the back end, mostly through StartedApp on temporary
 * data folders. It covers the folders and database it makes, the old preview and thumbnail files
 * it clears, the jobs it fails after a killed run, the start marker it keeps, the lock that admits
 * one program per data folder, and the texts its failures carry. CapturedLog routes log lines into
 * memory so a test can ask what setup logged. Tests that start twice on one folder end the first
 * app with shutdown_app, or let it go out of scope, before the next start.
 */
#include "app/setup.hpp"
#include "app/shutdown.hpp"
#include "app/single_instance.hpp"
#include "commands/app_fixture.hpp"
#include "commands/db_helpers.hpp"
#include "commands/records.hpp"
#include "core/log.hpp"
#include "db/database.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace reelmint::testing {
namespace {

namespace fs = std::filesystem;
using model::JobStatus;

// Keeps every log line written while it lives.
class CapturedLog {
public:
    // The sink may be called from any thread, so lines are added under m_lock. Each is kept as
    // "target: message", the form has() compares against.
    CapturedLog()
    {
        log::set_sink([this](log::Level, std::string_view target, std::string_view message) {
            const std::scoped_lock lock(m_lock);
            m_lines.push_back(std::string(target) + ": " + std::string(message));
        });
    }
    // Clears the sink, so no line is sent to this object once it is gone.
    ~CapturedLog() { log::set_sink({}); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    // True only for a whole line equal to `line`.
    [[nodiscard]] bool has(std::string_view line) const
    {
        const std::scoped_lock lock(m_lock);
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    }
    // True when `text` appears anywhere in any line.
    [[nodiscard]] bool mentions(std::string_view text) const
    {
        const std::scoped_lock lock(m_lock);
        return std::any_of(
            m_lines.begin(), m_lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Writes the file, then sets both its times to `age` ago, following links (flag 0), with
// nanoseconds zeroed.
void age_file(const fs::path& path, std::chrono::hours age)
{
    std::ofstream(path) << "clip";
    struct timespec now { };
    ::clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec when {
        now.tv_sec - static_cast<time_t>(std::chrono::seconds(age).count()), 0
    };
    const struct timespec times[2] = { when, when };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The data folder's parents do not exist yet, so setup has to create the whole chain. The first
// start makes the database at migrations 1, 2 and 3 with six presets and no jobs, logs no janitor
// line and gives the queue one permit. The preset saved then is still there at the second start,
// seven rows in all.
TEST(Setup, FirstStartOnAnEmptyMachineThenASecondStart)
{
    const TempFolder dir;
    const fs::path data = dir / "deep" / "er" / "data";
    std::string user_preset;
    {
        const CapturedLog log;
        StartedApp app(data);
        ASSERT_TRUE(app.started().has_value()) << app.started().error();
        for (const char* made : { "reelmint.db", "previews", "thumbnails", "partial-outputs" })
            EXPECT_TRUE(fs::exists(data / made)) << made;
        EXPECT_EQ(query_text(data / "reelmint.db", "SELECT group_concat(version) FROM schema_migrations"), "1,2,3");
        EXPECT_EQ(count_rows(data / "reelmint.db", "presets"), 6);
        EXPECT_EQ(count_rows(data / "reelmint.db", "jobs"), 0);
        EXPECT_FALSE(log.mentions("preview janitor"));
        // One permit with the settings a new database starts with; eight when parallel_jobs is 12
        // in the killed-run test.
        EXPECT_EQ(app.state().queue->permit_count(), 1U);
        EXPECT_EQ(app.state().previews_dir, data / "previews");
        user_preset = member_text(app.ok("save_preset", "{\"preset\":" + std::string(kPagePreset) + "}"), "id");
    }
    StartedApp again(data);
    ASSERT_TRUE(again.started().has_value()) << again.started().error();
    EXPECT_EQ(count_rows(data / "reelmint.db", "presets"), 7);
    EXPECT_EQ(member_text(again.ok("get_preset", R"({"id":")" + user_preset + R"("})"), "name"), "Mine");
}

// Of the three files only the "preview-" one past the age cut-off goes: 25 hours old is removed,
// 23 hours is kept, and the 200-hour "size-estimate-" file stays. The log line counts just the one
// removed.
TEST(Setup, OldPreviewClipsAreClearedBeforeAnythingElse)
{
    const TempFolder dir;
    fs::create_directories(dir / "data" / "previews");
    age_file(dir / "data" / "previews" / "preview-a.mp4", std::chrono::hours(25));
    age_file(dir / "data" / "previews" / "preview-b.mp4", std::chrono::hours(23));
    age_file(dir / "data" / "previews" / "size-estimate-c.mp4", std::chrono::hours(200));
    const CapturedLog log;
    StartedApp app(dir / "data");
    ASSERT_TRUE(app.started().has_value());
    EXPECT_TRUE(log.has("reelmint_lib: preview janitor: cleaned 1 old files"));
    EXPECT_FALSE(fs::exists(dir / "data" / "previews" / "preview-a.mp4"));
    EXPECT_TRUE(fs::exists(dir / "data" / "previews" / "preview-b.mp4"));
    EXPECT_TRUE(fs::exists(dir / "data" / "previews" / "size-estimate-c.mp4"));
}

// Thumbnails and preview files of videos an older version removed (it kept them) go at the next start; those of
// stored videos, and files not named after a video, stay.
TEST(Setup, FilesOfVideosRemovedBeforeGoAtStart)
{
    const TempFolder dir;
    const fs::path data = dir / "data";
    std::string kept;
    {
        StartedApp app(data);
        ASSERT_TRUE(app.started().has_value()) << app.started().error();
        kept = store_video(app.pool()).id.to_string();
        app::shutdown_app(app.shell());
    }
    const std::string gone = Uuid::random().to_string();
    // One file per shape: thumbnails and two-id previews for the stored video and for an id never
    // stored, a size estimate for that id, a preview carrying a single random id, and a file of
    // another kind.
    const fs::path files[] = {
        data / "thumbnails" / ("thumb-" + kept + ".jpg"),
        data / "thumbnails" / ("thumb-" + gone + ".jpg"),
        data / "previews" / ("preview-" + kept + "-" + Uuid::random().to_string() + ".mp4"),
        data / "previews" / ("preview-" + gone + "-" + Uuid::random().to_string() + ".mp4"),
        data / "previews" / ("size-estimate-" + gone + "-" + Uuid::random().to_string() + ".mp4"),
        data / "previews" / ("preview-" + Uuid::random().to_string() + ".mp4"), // named after no video
        data / "thumbnails" / "notes.txt",
    };
    for (const fs::path& file : files)
        std::ofstream(file) << "x";
    StartedApp again(data);
    ASSERT_TRUE(again.started().has_value()) << again.started().error();
    // A file exists afterwards exactly when its name does not hold `gone`. Files of the stored
    // video stay, and so do the single-id preview and notes.txt.
    for (const fs::path& file : files)
        EXPECT_EQ(fs::exists(file), file.filename().string().find(gone) == std::string::npos) << file;
}

// Writes straight to a database before any start, as a killed run would leave it: four jobs in
// different states and parallel_jobs 12.
TEST(Setup, JobsLeftHalfDoneByAKilledRunFailAtTheNextStart)
{
    const TempFolder dir;
    const fs::path data = dir / "data";
    model::Job running, previewing, queued, waiting;
    {
        auto pool = db::open_database(data / "reelmint.db");
        ASSERT_TRUE(pool.has_value());
        const model::Video video = store_video(*pool);
        // An hour back, so a kept started_at is plainly told apart from a stamp made by this
        // start.
        const Timestamp old { Timestamp::now().seconds - 3600, 0 };
        running = store_job(*pool, video.id, JobStatus::Running, "/tmp/r.mp4", old);
        previewing = store_job(*pool, video.id, JobStatus::GeneratingPreview, "/tmp/p.mp4", old);
        queued = store_job(*pool, video.id, JobStatus::Queued, "/tmp/q.mp4", old);
        waiting = store_job(*pool, video.id, JobStatus::AwaitingApproval, "/tmp/w.mp4", old);
        // parallelJobs 12 gives the queue its upper bound of 8 slots.
        model::AppSettings settings;
        settings.parallel_jobs = 12;
        ASSERT_TRUE(db::store_settings(*pool, settings).has_value());
    }
    // Taken before the start: a repaired job's finished_at must be at or after it.
    const Timestamp before = Timestamp::now();
    StartedApp app(data);
    ASSERT_TRUE(app.started().has_value());
    EXPECT_EQ(app.state().queue->permit_count(), 8U);
    // Running and GeneratingPreview jobs become Failed with a fixed error text. They keep their
    // started_at and get a finished_at from this start.
    for (const model::Job& interrupted : { running, previewing }) {
        const model::Job after = db::fetch_job(app.pool(), interrupted.id).value().value();
        EXPECT_EQ(after.status, JobStatus::Failed);
        EXPECT_EQ(after.error, "interrupted by app restart");
        EXPECT_EQ(after.started_at, interrupted.started_at);
        EXPECT_GE(after.finished_at.value().seconds, before.seconds);
    }
    // The loop's first scan is two seconds away: the others are as they were.
    EXPECT_EQ(db::fetch_job(app.pool(), queued.id).value()->status, JobStatus::Queued);
    EXPECT_EQ(db::fetch_job(app.pool(), waiting.id).value()->status, JobStatus::AwaitingApproval);
    // Repairs made at start send no event to the page.
    EXPECT_TRUE(app.shell().events().empty());
}

// Each start tells when the one before began, after its recovery: the jobs a start repairs are stamped after the
// instant the next start hands out only until a run comes in between.
TEST(Setup, EachStartTellsWhenTheStartBeforeItBegan)
{
    const TempFolder dir;
    const fs::path data = dir / "data";
    // Asks get_previous_run_start. A null answer becomes no value, a non-string answer becomes a
    // default Timestamp, and a string is parsed as RFC 3339.
    const auto previous_start = [](StartedApp& app) -> std::optional<Timestamp> {
        const json::Value answer = app.ok("get_previous_run_start");
        if (answer.is_null())
            return std::nullopt;
        const std::string* text = answer.as_string();
        if (text == nullptr)
            return Timestamp {};
        return Timestamp::parse_rfc3339(*text).value();
    };
    {
        StartedApp first(data);
        ASSERT_TRUE(first.started().has_value());
        // A first start on a fresh folder has no earlier start to tell.
        EXPECT_EQ(previous_start(first), std::nullopt);
    }
    model::Job running;
    {
        auto pool = db::open_database(data / "reelmint.db");
        ASSERT_TRUE(pool.has_value());
        // A job left Running between starts, written with no app running.
        running = store_job(*pool, store_video(*pool).id, JobStatus::Running, "/tmp/r.mp4", Timestamp::now());
    }
    Timestamp repaired_at;
    {
        StartedApp second(data);
        ASSERT_TRUE(second.started().has_value());
        const std::optional<Timestamp> since = previous_start(second);
        ASSERT_TRUE(since.has_value());
        // The second start repairs the job during its own start, so finished_at falls after the
        // first start's instant, which is what it reports.
        repaired_at = db::fetch_job(second.pool(), running.id).value()->finished_at.value();
        EXPECT_GT(repaired_at, *since) << "repaired at this start: the last shutdown's";
    }
    {
        StartedApp third(data);
        ASSERT_TRUE(third.started().has_value());
        // The third start reports the instant the second recorded. That instant was taken after
        // the second start's recovery, so it is later than the repair stamp.
        const std::optional<Timestamp> since = previous_start(third);
        ASSERT_TRUE(since.has_value());
        EXPECT_LT(repaired_at, *since) << "repaired before the run in between: an earlier shutdown's";
    }
    // A marker that cannot be read is no answer, and is replaced.
    std::ofstream(data / "last-start") << "not a time";
    {
        // The unreadable marker gives no answer. This start writes a fresh marker, which the fifth
        // start then reads.
        StartedApp fourth(data);
        ASSERT_TRUE(fourth.started().has_value());
        EXPECT_EQ(previous_start(fourth), std::nullopt);
    }
    StartedApp fifth(data);
    ASSERT_TRUE(fifth.started().has_value());
    EXPECT_TRUE(previous_start(fifth).has_value());
}

// A second program on the same data folder would run a second queue over the same jobs: it is refused until the
// first has ended.
TEST(Setup, OneProgramPerDataFolderUntilTheFirstEnds)
{
    // The first app stays up inside the block. The second start on the same folder is refused with
    // a text naming the folder and the holder's process id, which is this test's own since both
    // run in one process, and its shell gets no AppState.
    const TempFolder dir;
    const fs::path data = dir / "data";
    {
        StartedApp first(data);
        ASSERT_TRUE(first.started().has_value()) << first.started().error();
        // The running program answers a second start's request to show its window.
        EXPECT_TRUE(app::ask_running_copy_to_show(data, ""));
        StartedApp second(data);
        ASSERT_FALSE(second.started().has_value());
        EXPECT_EQ(second.started().error(),
            fmt::format("setup: Reelmint is already running with the data folder {} (process {}); only one copy can "
                        "use a data folder at a time",
                data.string(), ::getpid()));
        EXPECT_EQ(second.shell().state<commands::AppState>(), nullptr);
        // Ending the first app releases its hold on the folder and stops its answers to show
        // requests.
        app::shutdown_app(first.shell());
    }
    // Once it has ended, a show request gets no answer and a third start gets the folder.
    EXPECT_FALSE(app::ask_running_copy_to_show(data, "")) << "nobody answers for a program that ended";
    StartedApp third(data);
    EXPECT_TRUE(third.started().has_value()) << third.started().error();
}

// A data folder path under a regular file fails at folder creation with the system's error text. A
// database path that is a folder fails as a database error, and that shell gets no AppState.
TEST(Setup, FailuresReachTheShellAsSetupTexts)
{
    const TempFolder dir;
    std::ofstream(dir / "file") << "not a folder";
    StartedApp under_a_file(dir / "file" / "data");
    ASSERT_FALSE(under_a_file.started().has_value());
    EXPECT_EQ(under_a_file.started().error(),
        "setup: cannot create the folder " + (dir / "file" / "data").string() + ": Not a directory (os error 20)");

    fs::create_directories(dir / "data" / "reelmint.db");
    StartedApp db_is_a_folder(dir / "data");
    ASSERT_FALSE(db_is_a_folder.started().has_value());
    EXPECT_TRUE(db_is_a_folder.started().error().starts_with("setup: database error: "))
        << db_is_a_folder.started().error();
    EXPECT_EQ(db_is_a_folder.shell().state<commands::AppState>(), nullptr);
}

// The whole file as raw bytes, for comparing before and after a failed start; empty when the file
// cannot be opened.
std::string file_bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// A failed start tells the person which file or folder it concerns, that it was left as it was, and what to do;
// the file is indeed left as it was.
TEST(Setup, AFailedStartSaysWhichFileItLeftUntouchedAndWhatToDo)
{
    const TempFolder dir;
    // A database a run of this program made, then changed by `damage`.
    const auto made_then = [&](const std::string& name, const std::function<void(const fs::path&)>& damage) {
        const fs::path data = dir / name;
        {
            StartedApp app(data);
            EXPECT_TRUE(app.started().has_value()) << app.started().error();
            app::shutdown_app(app.shell());
        }
        damage(data / "reelmint.db");
        return data;
    };
    std::ofstream(dir / "a-file") << "not a folder";
    struct Case {
        std::string what;
        fs::path data;
        app::StartProblem problem;
        fs::path named;
        std::string_view told;
    };
    const fs::path unreadable = made_then("damaged", [](const fs::path& db) {
        // Every page after the first overwritten: the header is fine, the schema is not.
        std::string bytes = file_bytes(db);
        ASSERT_GT(bytes.size(), 4096U);
        // The first 100 bytes, the size of the SQLite file header, are kept, so the file still
        // opens as a database and its contents then fail.
        std::fill(bytes.begin() + 100, bytes.end(), '\x5a');
        std::ofstream(db, std::ios::binary | std::ios::trunc) << bytes;
    });
    // A migration row whose version is far above any this program has, so the database reads as
    // made by a later release.
    const fs::path newer = made_then("newer", [](const fs::path& db) {
        EXPECT_EQ(query_text(db,
                      "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
                      "VALUES (99990101000000, 'later', 1, zeroblob(48), 0) RETURNING version"),
            "99990101000000");
    });
    fs::create_directories(dir / "not-sqlite");
    std::ofstream(dir / "not-sqlite" / "reelmint.db") << "a text file that happens to have this name, long enough "
                                                         "for SQLite to read its header and refuse it as a database";
    // Each case gives the problem kind expected, the file or folder the failure must name, and a
    // phrase the explanation must hold.
    const Case cases[] = {
        { "a data folder under a file", dir / "a-file" / "data", app::StartProblem::DataFolder, dir / "a-file" / "data",
            "Nothing in it was deleted or overwritten" },
        { "a damaged database", unreadable, app::StartProblem::DamagedDatabase, unreadable / "reelmint.db",
            "is damaged: Reelmint cannot read it. Reelmint left the file untouched." },
        { "a file that is no database", dir / "not-sqlite", app::StartProblem::DamagedDatabase,
            dir / "not-sqlite" / "reelmint.db", "is damaged" },
        { "a database of a newer Reelmint", newer, app::StartProblem::NewerDatabase, newer / "reelmint.db",
            "was made by a newer version of Reelmint, which this version cannot use. Reelmint left the file "
            "untouched." },
    };
    // setup_app is called directly on a HeadlessShell, which gives the structured error and not
    // only its text.
    for (const Case& c : cases) {
        const std::string before = file_bytes(c.named);
        shell::HeadlessShell shell(c.data);
        const auto started = app::setup_app(shell);
        ASSERT_FALSE(started.has_value()) << c.what;
        EXPECT_EQ(started.error().problem, c.problem) << c.what << ": " << started.error().detail;
        EXPECT_EQ(started.error().path, c.named) << c.what;
        // The explanation must name the path, hold the case's phrase and end with the raw setup
        // detail.
        const std::string told = app::explain_start_failure(started.error());
        EXPECT_NE(told.find(c.named.string()), std::string::npos) << told;
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
        EXPECT_TRUE(told.ends_with("Details: setup: " + started.error().detail)) << told;
        // Byte for byte as before: the failed start wrote nothing to the file. For a path that
        // never existed, both reads are empty.
        EXPECT_EQ(file_bytes(c.named), before) << c.what;
    }
}

// When the shell cannot resolve a data folder, setup_app ends the process with a message carrying
// the shell's error. The threadsafe style runs the death check in a fresh run of the test binary,
// which a process that already has threads needs.
TEST(SetupDeathTest, AnUnresolvableDataFolderStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            shell::HeadlessShell shell(std::unexpected(std::string("no home")));
            (void)app::setup_app(shell);
        },
        "could not resolve app_data_dir: no home");
}

} // namespace
} // namespace reelmint::testing
