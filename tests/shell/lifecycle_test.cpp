// The real program's life cycle: started as a user would start it, with a conversion running, then ended by a
// signal or killed outright. What each end leaves behind is read from the process table, the data folder and the
// database file.

#include "app/temp_folder.hpp"
#include "core/child_process.hpp"
#include "core/output_path.hpp"
#include "db/database.hpp"
#include "db/repository.hpp"
#include "ffmpeg/probe.hpp"
#include "support/media.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace reelmint::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// How long a wait for the program lasts before the test gives up. A wait ends as soon as its state holds; the limit
// is generous because a loaded machine makes the program's start and its answers slow.
constexpr std::chrono::milliseconds kPatience = 180s;

bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit = kPatience)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (check())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return check();
}

// Each live process (not a zombie) with its parent's pid, for which `wanted` holds of its /proc folder.
std::vector<std::pair<pid_t, pid_t>> processes(const std::function<bool(const fs::path& proc)>& wanted)
{
    std::vector<std::pair<pid_t, pid_t>> found;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos || !wanted(it->path()))
            continue;
        const std::string stat = read_text(it->path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size() || stat[close + 2] == 'Z')
            continue;
        std::istringstream rest(stat.substr(close + 4));
        pid_t parent = 0;
        rest >> parent;
        found.emplace_back(std::stoi(name), parent);
    }
    return found;
}

// The ffmpeg processes (of anyone) whose arguments name `needle`, with their parent's pid.
std::vector<std::pair<pid_t, pid_t>> ffmpeg_processes_naming(const std::string& needle)
{
    return processes([&](const fs::path& proc) {
        const std::string cmdline = read_text(proc / "cmdline");
        return cmdline.find("ffmpeg") != std::string::npos && cmdline.find(needle) != std::string::npos;
    });
}

// A data folder with one video and one queued conversion of it that takes long enough to be caught running.
struct Scene {
    TempFolder dir;
    fs::path xdg = dir / "xdg";
    fs::path data = xdg / "app.reelmint.desktop";
    fs::path tmp = dir / "tmp"; // the program's temporary folder: its two-pass folders land here
    fs::path output = dir / "out" / "converted.mp4";
    Uuid job_id = Uuid::random();
    // What the job's ffmpeg writes until the output is whole.
    fs::path partial = partial_output_path(output, job_id.to_string());

    explicit Scene(bool two_pass)
    {
        fs::create_directories(tmp);
        const fs::path source = dir / "in.mp4";
        auto made = run_and_capture(test_support::clip_argv(source, { .seconds = 6.0, .size = "320x240" }));
        EXPECT_TRUE(made && made->status.success());
        auto pool = db::open_database(data / db::kDatabaseFileName);
        EXPECT_TRUE(pool);
        model::Video video;
        video.id = Uuid::random();
        video.source_path = source.string();
        video.filename = "in.mp4";
        video.added_at = Timestamp::now();
        auto probed = ffmpeg::probe_video(source);
        EXPECT_TRUE(probed);
        if (probed)
            video.metadata = *probed;
        EXPECT_TRUE(db::insert_video(*pool, video));

        auto preset = test_support::h264_preset();
        preset.video.hw_acceleration = model::hw::Disabled {};
        preset.video.resolution = model::resolution::Custom { 1920, 1080 };
        preset.video.fit_mode = model::FitMode::Squish;
        preset.video.speed_preset = model::SpeedPreset::Veryslow;
        preset.video.quality_mode = two_pass ? model::QualityMode(model::quality::TwoPass { 4000 })
                                             : model::QualityMode(model::quality::Crf { 18 });
        model::Job job;
        job.id = job_id;
        job.video_id = video.id;
        job.preset_snapshot = preset;
        job.output_path = output.string();
        job.status = model::JobStatus::Queued;
        job.created_at = Timestamp::now();
        EXPECT_TRUE(db::insert_job(*pool, job));
    }

    [[nodiscard]] model::Job job() const
    {
        auto pool = db::Pool::open(data / db::kDatabaseFileName);
        EXPECT_TRUE(pool);
        auto fetched = pool ? db::fetch_job(*pool, job_id) : Result<std::optional<model::Job>>(std::nullopt);
        EXPECT_TRUE(fetched && *fetched);
        return fetched && *fetched ? **fetched : model::Job {};
    }

    [[nodiscard]] std::vector<fs::path> two_pass_folders() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(tmp))
            if (entry.path().filename().string().starts_with("rmt-pass-"))
                found.push_back(entry.path());
        return found;
    }
};

// One run of the program on a scene's folders, its outputs kept in files.
class Program {
public:
    explicit Program(const Scene& scene, const std::string& name = "run")
        : m_out(scene.dir / (name + ".out"))
        , m_err(scene.dir / (name + ".err"))
    {
        std::vector<std::string> entries { "XDG_DATA_HOME=" + scene.xdg.string(), "TMPDIR=" + scene.tmp.string(),
            "NO_COLOR=1" };
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("TMPDIR=")
                && !entry.starts_with("REELMINT_LOG=") && !entry.starts_with("NO_COLOR="))
                entries.emplace_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& e : entries)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string program = REELMINT_PROGRAM;
        char* argv[] = { program.data(), nullptr };
        EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    [[nodiscard]] pid_t pid() const { return m_pid; }
    [[nodiscard]] std::string out() const { return read_text(m_out); }
    [[nodiscard]] std::string err() const { return read_text(m_err); }
    [[nodiscard]] bool logged(std::string_view text) const { return out().find(text) != std::string::npos; }

    // Sends `signal` and waits (generously) for the end; the wait status.
    int end_with(int signal)
    {
        ::kill(m_pid, signal);
        return wait();
    }
    int wait()
    {
        int status = -1;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }
    // The wait status once the program has ended by itself within `limit`, else nothing.
    std::optional<int> ended_within(std::chrono::milliseconds limit)
    {
        int status = -1;
        if (!eventually([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit))
            return std::nullopt;
        m_pid = -1;
        return status;
    }

private:
    fs::path m_out;
    fs::path m_err;
    pid_t m_pid = -1;
};

// Waits until the program's ffmpeg writes the job's output; the ffmpeg pids. A two-pass job writes it only in its
// second pass, after a first pass over the whole clip that a machine busy with other encodes takes minutes over.
std::vector<pid_t> wait_for_conversion(const Scene& scene, const Program& program)
{
    std::vector<pid_t> pids;
    EXPECT_TRUE(eventually(
        [&] {
            pids.clear();
            for (const auto& [pid, parent] : ffmpeg_processes_naming(scene.partial.string()))
                if (parent == program.pid())
                    pids.push_back(pid);
            return !pids.empty() && fs::exists(scene.partial);
        },
        4 * kPatience))
        << program.out();
    return pids;
}

bool all_gone(const std::vector<pid_t>& pids)
{
    for (const pid_t pid : pids) {
        const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z')
            return false;
    }
    return true;
}

TEST(Lifecycle, SigtermAndSigintEndInOrderDuringAConversion)
{
    for (const int signal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signal);
        const Scene scene(false);
        Program program(scene);
        const auto ffmpeg = wait_for_conversion(scene, program);
        ASSERT_FALSE(ffmpeg.empty());
        EXPECT_EQ(read_text("/proc/" + std::to_string(program.pid()) + "/comm"), "reelmint\n")
            << "the process keeps its own name";

        const int status = program.end_with(signal);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        // Everything below held when the program ended, not later.
        EXPECT_TRUE(all_gone(ffmpeg));
        const auto job = scene.job();
        EXPECT_EQ(job.status, model::JobStatus::Failed);
        EXPECT_EQ(job.error, "interrupted by app restart");
        EXPECT_FALSE(fs::exists(scene.partial)) << "the partial output is removed";
        EXPECT_FALSE(fs::exists(scene.output));
        EXPECT_FALSE(fs::exists(scene.data / "reelmint.db-wal")) << "the database was closed";
        const std::string out = program.out();
        EXPECT_NE(out.find("job " + scene.job_id.to_string() + " started: output " + scene.output.string()),
            std::string::npos)
            << out;
        EXPECT_NE(out.find("job " + scene.job_id.to_string() + " interrupted"), std::string::npos) << out;
    }
}

TEST(Lifecycle, AKillLeavesNoChildAndTheNextStartClearsWhatItLeft)
{
    const Scene scene(true);
    {
        Program program(scene, "killed");
        const auto ffmpeg = wait_for_conversion(scene, program);
        ASSERT_FALSE(ffmpeg.empty());
        ASSERT_EQ(scene.two_pass_folders().size(), 1U) << "the second pass runs";
        const int status = program.end_with(SIGKILL);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_TRUE(eventually([&] { return all_gone(ffmpeg); })) << "ffmpeg died with the program";
    }
    EXPECT_TRUE(fs::exists(scene.partial)) << "the kill itself could clean nothing";
    EXPECT_EQ(scene.job().status, model::JobStatus::Running);

    Program next(scene, "next");
    ASSERT_TRUE(eventually([&] { return next.logged("interrupted job(s) marked failed"); })) << next.out();
    const auto job = scene.job();
    EXPECT_EQ(job.status, model::JobStatus::Failed);
    EXPECT_EQ(job.error, "interrupted by app restart");
    EXPECT_FALSE(fs::exists(scene.partial));
    EXPECT_FALSE(fs::exists(scene.output));
    EXPECT_TRUE(scene.two_pass_folders().empty());
    const std::string out = next.out();
    EXPECT_NE(out.find("removed the partial output " + scene.partial.string()), std::string::npos) << out;
    EXPECT_NE(out.find("removed the left-over two-pass folder"), std::string::npos) << out;
    (void)next.end_with(SIGTERM);
}

TEST(Lifecycle, TwoStartsOnOneNewDataFolderRunOneProgram)
{
    Scene bare(false);
    fs::remove_all(bare.data); // a new data folder: nothing made yet
    Program first(bare, "first");
    Program second(bare, "second");
    // One of the two hands over to the other (as a double click on a launcher does) and ends; the other stays.
    std::optional<int> ended;
    Program* loser = nullptr;
    ASSERT_TRUE(eventually(
        [&] {
            for (Program* p : { &first, &second })
                if (auto status = p->ended_within(0ms)) {
                    ended = status;
                    loser = p;
                    return true;
                }
            return false;
        },
        kPatience));
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << *ended;
    EXPECT_NE(loser->err().find("already running with the data folder " + bare.data.string()
                  + "; its window was brought to the front"),
        std::string::npos)
        << loser->err();
    Program& winner = loser == &first ? second : first;
    EXPECT_TRUE(eventually([&] { return winner.logged("window brought to the front"); })) << winner.out();
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(winner.ended_within(0ms).has_value()) << winner.err();
    // The winner says what it found at start.
    EXPECT_TRUE(eventually([&] { return winner.logged("ffprobe found at"); })) << winner.out();
    const std::string out = winner.out();
    for (const std::string& line : { "INFO reelmint_lib::app: Reelmint " + std::string(REELMINT_VERSION_TEXT)
                 + " starting; data folder " + bare.data.string(),
             std::string("INFO reelmint_lib::app: ffmpeg found at "), std::string("ffmpeg version"),
             std::string("INFO reelmint_lib::app: restart recovery: ") })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    (void)winner.end_with(SIGTERM);
}

// xdotool's answer, without its line end; empty when it found nothing.
std::string xdotool(std::vector<std::string> args)
{
    args.insert(args.begin(), "xdotool");
    auto run = run_and_capture(std::move(args));
    if (!run || !run->status.success())
        return {};
    std::string out = run->out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The program's windows that are on the screen now.
std::vector<std::string> visible_windows(pid_t pid)
{
    std::vector<std::string> ids;
    std::istringstream lines(xdotool({ "search", "--onlyvisible", "--pid", std::to_string(pid) }));
    for (std::string id; std::getline(lines, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

bool focused(const std::vector<std::string>& windows)
{
    const std::string focus = xdotool({ "getwindowfocus" });
    return std::ranges::find(windows, focus) != windows.end();
}

// Started again from a desktop while it runs, the program brings its window back and to the front, and the second
// start ends without a window of its own.
TEST(Lifecycle, ASecondStartBringsTheRunningWindowToTheFront)
{
    Scene bare(false);
    fs::remove_all(bare.data); // no conversion to wait for
    Program first(bare, "first");
    std::vector<std::string> windows;
    ASSERT_TRUE(eventually(
        [&] {
            windows = visible_windows(first.pid());
            return !windows.empty() && first.logged("ffprobe found at");
        },
        kPatience))
        << first.out();
    // Hidden, as a window minimised or behind others is: not on the screen and without the keyboard.
    for (const std::string& id : windows)
        (void)xdotool({ "windowunmap", "--sync", id });
    ASSERT_TRUE(visible_windows(first.pid()).empty());
    ASSERT_FALSE(focused(windows));

    Program second(bare, "second");
    const auto ended = second.ended_within(kPatience);
    ASSERT_TRUE(ended.has_value()) << second.err();
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << *ended << second.err();
    EXPECT_NE(second.err().find("its window was brought to the front"), std::string::npos) << second.err();
    EXPECT_TRUE(eventually([&] { return visible_windows(first.pid()) == windows && focused(windows); }))
        << "visible: " << visible_windows(first.pid()).size() << ", focus " << xdotool({ "getwindowfocus" });
    EXPECT_FALSE(first.ended_within(0ms).has_value());
    (void)first.end_with(SIGTERM);
}

// A running copy that cannot answer (stopped, hung): the second start says so in a dialog, since a desktop shows no
// standard error, and ends once the dialog is closed.
TEST(Lifecycle, ASecondStartThatGetsNoAnswerSaysSoInADialog)
{
    Scene bare(false);
    fs::remove_all(bare.data); // no conversion to wait for
    Program first(bare, "first");
    ASSERT_TRUE(eventually([&] { return first.logged("ffprobe found at"); })) << first.out();
    ::kill(first.pid(), SIGSTOP);

    Program second(bare, "second");
    std::vector<std::string> dialog;
    EXPECT_TRUE(eventually(
        [&] {
            dialog = visible_windows(second.pid());
            return !dialog.empty();
        },
        kPatience))
        << second.err();
    ASSERT_EQ(dialog.size(), 1U);
    EXPECT_EQ(xdotool({ "getwindowname", dialog.front() }), "Reelmint");
    EXPECT_NE(second.err().find("did not answer when asked to show its window"), std::string::npos) << second.err();
    EXPECT_FALSE(second.ended_within(0ms).has_value()) << "the dialog waits for the person";

    (void)xdotool({ "windowfocus", "--sync", dialog.front() });
    (void)xdotool({ "key", "--clearmodifiers", "Escape" });
    const auto ended = second.ended_within(kPatience);
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 1) << *ended;
    ::kill(first.pid(), SIGCONT);
    (void)first.end_with(SIGTERM);
}

// The processes below `ancestor` whose program's path ends with `name`.
std::vector<pid_t> descendants_running(pid_t ancestor, std::string_view name)
{
    std::map<pid_t, pid_t> parents;
    for (const auto& [pid, parent] : processes([](const fs::path&) { return true; }))
        parents[pid] = parent;
    std::vector<pid_t> found;
    for (const auto& [pid, parent] : parents) {
        bool below = false;
        for (pid_t up = parent; up > 1 && !below; up = parents.contains(up) ? parents[up] : 0)
            below = up == ancestor;
        std::error_code link_error;
        const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", link_error);
        if (below && !link_error && exe.native().ends_with(name))
            found.push_back(pid);
    }
    return found;
}

// A refused start says why in a dialog that names the file or folder and leaves it as it was; nothing of the page
// runs behind it, and a logout's SIGTERM ends it.
TEST(Lifecycle, ARefusedStartSaysWhyAndItsDialogEndsOnSigterm)
{
    struct Case {
        std::string_view what;
        std::function<fs::path(const Scene&)> spoil; // the file to be left as it was
        std::function<std::string(const Scene&)> told;
    };
    const Case cases[] = {
        { "a damaged database",
            [](const Scene& scene) {
                const fs::path database = scene.data / db::kDatabaseFileName;
                std::string bytes = read_text(database);
                EXPECT_GT(bytes.size(), 100U);
                std::fill(bytes.begin() + 100, bytes.end(), '\x5a');
                std::ofstream(database, std::ios::binary | std::ios::trunc) << bytes;
                return database;
            },
            [](const Scene& scene) {
                return "The database " + (scene.data / db::kDatabaseFileName).string()
                    + " is damaged: Reelmint cannot read it. Reelmint left the file untouched.";
            } },
        // Not another copy's: a data folder in which the instance lock cannot be made is no reason to say that
        // Reelmint is already running.
        { "a data folder whose lock cannot be made",
            [](const Scene& scene) {
                fs::create_directories(scene.data / "reelmint.lock");
                return scene.data / db::kDatabaseFileName;
            },
            [](const Scene& scene) { return "Reelmint cannot use its data folder " + scene.data.string(); } },
    };
    for (const Case& c : cases) {
        Scene scene(false);
        const fs::path kept = c.spoil(scene);
        const std::string bytes = read_text(kept);
        Program program(scene, "refused");
        // The dialog is narrower than the page's window can ever be.
        const auto widths = [&] {
            std::vector<int> found;
            for (const std::string& id : visible_windows(program.pid())) {
                const std::string geometry = xdotool({ "getwindowgeometry", "--shell", id });
                const std::size_t at = geometry.find("WIDTH=");
                if (at != std::string::npos)
                    found.push_back(std::stoi(geometry.substr(at + 6)));
            }
            return found;
        };
        ASSERT_TRUE(eventually([&] {
            return program.err().find("error while running application") != std::string::npos
                && std::ranges::any_of(widths(), [](int width) { return width < 960; });
        })) << c.what
            << ": " << program.err();
        EXPECT_NE(program.err().find(c.told(scene)), std::string::npos) << c.what << ": " << program.err();
        EXPECT_EQ(program.err().find("already running"), std::string::npos) << c.what << ": " << program.err();
        // The dialog alone: the page's window went first, and nothing of the page (its update check included) runs
        // behind a start that failed.
        EXPECT_TRUE(std::ranges::all_of(widths(), [](int width) { return width < 960; }))
            << c.what << ": a window of the page is on the screen";
        EXPECT_TRUE(eventually([&] { return descendants_running(program.pid(), "/WebKitWebProcess").empty(); }))
            << c.what << ": the page's process goes with it";

        ::kill(program.pid(), SIGTERM);
        const auto ended = program.ended_within(kPatience);
        ASSERT_TRUE(ended.has_value()) << c.what << ": SIGTERM did not end the dialog: " << program.err();
        EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGTERM) << c.what << ": " << *ended;
        EXPECT_EQ(program.err().find("main_loops != NULL"), std::string::npos) << program.err();
        EXPECT_EQ(read_text(kept), bytes) << c.what << ": the file is left as it was";
    }
}

} // namespace
} // namespace reelmint::testing
