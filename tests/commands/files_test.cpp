// Opening, revealing and deleting output files: the commands through a recording opener, the desktop opener
// with a stand-in launcher (no desktop runs here), and deletion into a trash inside a temporary home.

#include "commands/app_fixture.hpp"
#include "commands/opener.hpp"
#include "commands/records.hpp"
#include "ffmpeg/test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace reelmint::testing {
namespace {

using shell::Reply;
namespace fs = std::filesystem;

// The reply a command gives on success with nothing to return: resolved, with a JSON null body.
const Reply kNull { Reply::Kind::Resolved, "null" };

// The user's home for this test program: the trash lives under it, and no session bus answers in it. GLib reads
// these once, so they are set before any test runs.
class TemporaryHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        // mkdtemp replaces the trailing X characters in place and creates the folder, so pattern
        // holds the real path afterwards. A null return stops the setup.
        std::string pattern = (fs::temp_directory_path() / "reelmint-home-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // s_home is static so the static trash helpers below can reach it from tests without an
        // instance.
        s_home = pattern;
        ::setenv("HOME", s_home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (s_home / ".local" / "share").c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (s_home / "no-bus").string()).c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error-code overload means a failed removal is ignored instead of throwing during
        // teardown.
        fs::remove_all(s_home, ec);
    }
    // Both helpers follow the XDG_DATA_HOME set in SetUp, so their paths are meaningful only once
    // the environment has run.
    static fs::path trash_files() { return s_home / ".local" / "share" / "Trash" / "files"; }
    static fs::path trash() { return s_home / ".local" / "share" / "Trash"; }

private:
    static inline fs::path s_home;
};
// Registering at namespace scope happens during static initialisation, before any test starts;
// gtest takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const kHome = ::testing::AddGlobalTestEnvironment(new TemporaryHome);

// Records what would have been opened; fails when told to.
class RecordingOpener final : public commands::Opener {
public:
    // Defaulted equality lets a whole list of calls be compared with a single EXPECT_EQ.
    struct Call {
        std::string action;
        std::string path;
        bool operator==(const Call&) const = default;
    };

    // Both actions go through record, so each attempt is logged first and then the configured
    // failure, if any, is returned.
    Result<void> open(const fs::path& path) override { return record("open", path); }
    Result<void> reveal(const fs::path& path) override { return record("reveal", path); }

    // Returns a copy taken under the lock, because commands can call the opener from other threads
    // while the test reads.
    std::vector<Call> calls()
    {
        const std::scoped_lock lock(m_lock);
        return m_calls;
    }
    // The failure applies to every later call until it is changed; passing nullopt restores
    // success.
    void fail_with(std::optional<AppError> error)
    {
        const std::scoped_lock lock(m_lock);
        m_failure = std::move(error);
    }

private:
    Result<void> record(std::string action, const fs::path& path)
    {
        const std::scoped_lock lock(m_lock);
        m_calls.push_back({ std::move(action), path.string() });
        // The call was already logged above, so the recorded list includes attempts that failed.
        if (m_failure)
            return Unexpected(*m_failure);
        return {};
    }

    // Guards both the log and the failure, which the command threads and the test thread both
    // touch.
    std::mutex m_lock;
    std::vector<Call> m_calls;
    std::optional<AppError> m_failure;
};

// Puts a recording opener in place for one test.
class FileCommands : public ::testing::Test {
protected:
    TempFolder m_dir;
    // Members initialise in declaration order, so the app's data folder lies inside m_dir, which
    // already exists.
    StartedApp m_app { m_dir / "data" };
    std::shared_ptr<RecordingOpener> m_opener = std::make_shared<RecordingOpener>();
    // Holds the opener that was installed before this test, so TearDown can put it back for later
    // tests.
    std::shared_ptr<commands::Opener> m_previous;

    void SetUp() override
    {
        ASSERT_TRUE(m_app.started().has_value()) << m_app.started().error();
        // replace_opener hands back the opener it replaced, and keeping it is what lets TearDown
        // undo the swap.
        m_previous = commands::replace_opener(m_opener);
    }
    void TearDown() override { commands::replace_opener(m_previous); }

    // Builds the one-key argument object through the JSON writer, so the path is written as a
    // proper JSON string.
    static std::string path_args(const fs::path& path)
    {
        json::Writer w;
        w.begin_object().key("path").string(path.string()).end_object();
        return w.take();
    }
    // Missing parent folders are created first, so nested names such as "out dir/result.mp4" work.
    fs::path file(std::string_view name, std::string_view content = "output")
    {
        const fs::path path = m_dir / name;
        fs::create_directories(path.parent_path());
        ffmpeg::testing::write_file(path, std::string(content));
        return path;
    }
    // A finished job writing to `output`.
    void job_for(const fs::path& output)
    {
        // The job is stored as completed with output as its output path, which is the kind of path
        // delete_output_file accepts in the tests below.
        const model::Video video = store_video(m_app.pool());
        store_job(m_app.pool(), video.id, model::JobStatus::Completed, output.string());
    }
};

// Existing files and folders both reach the opener. Missing paths are refused before it is called,
// and an error from the opener comes back as the reply.
TEST_F(FileCommands, OpenAndRevealHandExistingFilesToTheOpener)
{
    const fs::path out = file("out dir/result.mp4");
    EXPECT_EQ(m_app.call("open_in_default_app", path_args(out)), kNull);
    EXPECT_EQ(m_app.call("reveal_in_explorer", path_args(out)), kNull);
    EXPECT_EQ(m_app.call("reveal_in_explorer", path_args(out.parent_path())), kNull);
    // The opener saw exactly the three successful calls, in order, with their paths unchanged.
    EXPECT_EQ(m_opener->calls(),
        (std::vector<RecordingOpener::Call> {
            { "open", out.string() }, { "reveal", out.string() }, { "reveal", out.parent_path().string() } }));

    const fs::path missing = m_dir / "missing.mp4";
    for (const char* command : { "open_in_default_app", "reveal_in_explorer" }) {
        const Reply reply = m_app.call(command, path_args(missing));
        EXPECT_EQ(reply, failed(err::FileNotFound { missing.string() })) << command;
        // The body names the missing path in its message, not only an error code.
        EXPECT_NE(reply.body.find("file not found: " + missing.string()), std::string::npos);
    }
    EXPECT_EQ(m_opener->calls().size(), 3U); // nothing started for a missing file

    m_opener->fail_with(err::Io { "Launcher xdg-open failed with exit status 4" });
    EXPECT_EQ(m_app.call("open_in_default_app", path_args(out)),
        failed(err::Io { "Launcher xdg-open failed with exit status 4" }));
}

TEST_F(FileCommands, DeletingMovesAJobsOutputToTheTrash)
{
    const fs::path out = file("results/movie.mp4", "the converted movie");
    job_for(out);
    EXPECT_EQ(m_app.call("delete_output_file", path_args(out)), kNull);
    EXPECT_FALSE(fs::exists(out));
    // A trashed entry keeps its base name: results/movie.mp4 ends up as Trash/files/movie.mp4.
    const fs::path trashed = TemporaryHome::trash_files() / "movie.mp4";
    ASSERT_TRUE(fs::exists(trashed));
    std::ifstream in(trashed);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "the converted movie");
    // Beside the file, the trash's info folder gains a record named after it with .trashinfo
    // appended.
    EXPECT_TRUE(fs::exists(TemporaryHome::trash() / "info" / "movie.mp4.trashinfo"));

    // Already gone: nothing to do, no error.
    EXPECT_EQ(m_app.call("delete_output_file", path_args(out)), kNull);
    // The job keeps its row.
    EXPECT_EQ(m_app.ok("list_jobs").as_array()->size(), 1U);
}

TEST_F(FileCommands, DeletingRefusesPathsThatAreNoJobsOutput)
{
    const fs::path source = file("videos/source.mp4");
    job_for(m_dir / "results" / "movie.mp4");
    const fs::path database = m_dir / "data" / "reelmint.db";
    // All three are refused: the source is no job's output, the spelling through .. does not match
    // the job's recorded path, and the database is never an output.
    for (const fs::path& path : { source, m_dir / "results" / ".." / "results" / "movie.mp4", database }) {
        const Reply reply = m_app.call("delete_output_file", path_args(path));
        // The message repeats the path exactly as it was sent.
        EXPECT_EQ(reply, failed(err::Io { path.string() + " is not the output file of a job" })) << path;
    }
    EXPECT_TRUE(fs::exists(source));
    EXPECT_TRUE(fs::exists(database));
}

// A folder recorded as a job's output is refused with is_a_directory. A symlink output is removed
// as a link, and its target is left untouched.
TEST_F(FileCommands, DeletingLeavesFoldersAndLinkTargetsAlone)
{
    const fs::path folder = m_dir / "folder.mp4";
    fs::create_directory(folder);
    job_for(folder);
    const Reply refused = m_app.call("delete_output_file", path_args(folder));
    EXPECT_EQ(refused,
        failed(app_error_from_io(std::make_error_code(std::errc::is_a_directory), "cannot delete", folder.native())));
    EXPECT_TRUE(fs::is_directory(folder));

    // A link is an entry of its own: it goes, what it points to stays.
    const fs::path target = file("target.mp4");
    const fs::path link = m_dir / "link.mp4";
    fs::create_symlink(target, link);
    job_for(link);
    EXPECT_EQ(m_app.call("delete_output_file", path_args(link)), kNull);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(FileCommands, WhenTheTrashCannotTakeTheFileNothingIsDeleted)
{
    const fs::path out = file("kept.mp4");
    job_for(out);
    // A plain file where the trash folder belongs.
    const fs::path aside = TemporaryHome::trash().string() + ".aside";
    std::error_code ec;
    // The rename fails when no trash exists yet; ec records this, so the restore below runs only
    // if something was actually moved aside.
    fs::rename(TemporaryHome::trash(), aside, ec);
    // The trash's parent may not exist before any file has been trashed, so it is created to hold
    // the blocking file.
    fs::create_directories(TemporaryHome::trash().parent_path());
    ffmpeg::testing::write_file(TemporaryHome::trash(), "in the way");

    const Reply reply = m_app.call("delete_output_file", path_args(out));
    // Cleanup comes before the assertions, so a failing ASSERT cannot leave the blocking file
    // behind for later tests.
    fs::remove(TemporaryHome::trash());
    if (!ec)
        fs::rename(aside, TemporaryHome::trash());
    auto error = json::parse(reply.body);
    ASSERT_TRUE(error.has_value()) << reply.body;
    // Only the error code is checked here, not the message text.
    EXPECT_EQ(member_text(*error, "code"), "io") << reply.body;
    EXPECT_TRUE(fs::exists(out));
}

// The desktop opener with a stand-in for xdg-open that writes down its arguments.
class DesktopOpener : public ::testing::Test {
protected:
    TempFolder m_dir;
    // The launcher script appends one line per argument to this file, and launched() reads it
    // back.
    fs::path m_record = m_dir / "launched.txt";

    fs::path launcher(int exit_code)
    {
        // Each script is named after its exit code, so launchers with different codes can sit in
        // one folder. printf with '%s\n' puts each argument on its own line, so "a b.mp4" stays on
        // a single line.
        return ffmpeg::testing::write_fake_tool(m_dir / fmt::format("launcher-{}", exit_code),
            fmt::format("printf '%s\\n' \"$@\" >> '{}'\nexit {}", m_record.string(), exit_code));
    }
    std::string launched()
    {
        // If the launcher never ran, the file does not exist and the result is empty.
        std::ifstream in(m_record);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(DesktopOpener, OpensWithTheLauncherAndReportsItsFailure)
{
    const fs::path file = m_dir / "a b.mp4";
    ffmpeg::testing::write_file(file, "x");
    commands::DesktopOpener good(launcher(0).string());
    EXPECT_TRUE(good.open(file).has_value());
    // The path with its space arrives as one argument, and the launcher ran exactly once.
    EXPECT_EQ(launched(), file.string() + "\n");

    const fs::path failing = launcher(3);
    commands::DesktopOpener bad(failing.string());
    // A nonzero exit becomes an Io error that quotes the launcher, the file and the status.
    EXPECT_EQ(bad.open(file).error(),
        AppError(err::Io { fmt::format("Launcher {} {} failed with exit status 3", failing.string(), file.string()) }));

    // The file is there: the failure names the launcher that is not.
    const fs::path absent = m_dir / "no-launcher";
    commands::DesktopOpener missing(absent.string());
    EXPECT_EQ(missing.open(file).error(),
        app_error_from_io(std::make_error_code(std::errc::no_such_file_or_directory),
            "cannot start the desktop launcher", absent.string()));
}

TEST_F(DesktopOpener, RelativePathsReachTheLauncherAbsolute)
{
    // Relative to the working folder, which could otherwise be read as an option or an address.
    const fs::path cwd = fs::current_path();
    // The process working folder changes here and is restored before any expectation, so a failure
    // cannot leave later tests running inside m_dir.
    fs::current_path(m_dir.path());
    ffmpeg::testing::write_file(m_dir / "--help", "x");
    commands::DesktopOpener good(launcher(0).string());
    const bool opened = good.open("--help").has_value();
    fs::current_path(cwd);
    EXPECT_TRUE(opened);
    // The relative "--help" reaches the launcher as an absolute path that begins with the folder,
    // so it cannot be parsed as an option.
    EXPECT_EQ(launched(), (m_dir / "--help").string() + "\n");
}

TEST_F(DesktopOpener, RevealFallsBackToOpeningTheFolderWithoutAFileManager)
{
    // No session bus answers (see TemporaryHome): the containing folder is opened instead, and the launcher's
    // own failure is not the caller's concern.
    const fs::path file = m_dir / "sub" / "a.mp4";
    fs::create_directories(file.parent_path());
    ffmpeg::testing::write_file(file, "x");
    // The launcher exits with 5, yet reveal still succeeds, because the fallback ignores its exit
    // status.
    commands::DesktopOpener opener(launcher(5).string());
    EXPECT_TRUE(opener.reveal(file).has_value());
    // The launcher was given the containing folder, not the file itself.
    EXPECT_EQ(launched(), file.parent_path().string() + "\n");

    const fs::path absent = m_dir / "no-launcher";
    commands::DesktopOpener missing(absent.string());
    // A launcher that cannot be started at all is still an error, unlike one that runs and exits
    // nonzero.
    EXPECT_EQ(missing.reveal(file).error(),
        app_error_from_io(std::make_error_code(std::errc::no_such_file_or_directory),
            "cannot start the desktop launcher", absent.string()));
}

} // namespace
} // namespace reelmint::testing
