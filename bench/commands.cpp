// list_jobs over 10,000 stored jobs through the command table, against the same query run by the sqlite3
// command-line tool on the same file, in one run. Prints both times and their ratio (goal: at most 1.5).

#include "app/setup.hpp"
#include "commands/dispatch.hpp"
#include "core/json.hpp"
#include "db/database.hpp"
#include "db/repository.hpp"
#include "shell_api/headless.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared so posix_spawnp below can hand the benchmark's own environment, PATH included, to the
// sqlite3 child.
extern char** environ; // NOLINT(readability-redundant-declaration)

namespace {

using namespace reelmint;
using Clock = std::chrono::steady_clock;

constexpr int kJobs = 10'000;
// An odd count gives median a true middle: with 7 sorted times, index 7 / 2 = 3 is the fourth,
// with three on either side.
constexpr int kRounds = 7;
constexpr std::string_view kQuery
    = "SELECT id, video_id, preset_snapshot, output_path, status, created_at, started_at, finished_at, progress_json, "
      "preview_json, error FROM jobs ORDER BY created_at DESC";

// Takes its argument by value, so sorting leaves the caller's list of times in round order.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool seed(const std::filesystem::path& db_file)
{
    auto pool = db::open_database(db_file);
    if (!pool)
        return false;
    model::Video video;
    video.id = Uuid::random();
    video.source_path = "/videos/source.mp4";
    video.filename = "source.mp4";
    video.added_at = Timestamp::now();
    if (!db::insert_video(*pool, video))
        return false;
    model::Job job;
    job.video_id = video.id;
    job.preset_snapshot.name = "Bench";
    job.status = model::JobStatus::Completed;
    const Timestamp start = Timestamp::now();
    // One video row is shared by all jobs, so only the job rows grow with kJobs.
    for (int i = 0; i < kJobs; ++i) {
        job.id = Uuid::random();
        job.output_path = fmt::format("/videos/out/clip_{}.mp4", i);
        // Each job gets a distinct time before start: for i = 1500 that is start.seconds - 8500
        // and 500,000,000 nanoseconds, so ORDER BY created_at DESC returns the jobs in reverse
        // insertion order.
        job.created_at = Timestamp { start.seconds - kJobs + i, static_cast<std::uint32_t>(i % 1000) * 1'000'000U };
        job.started_at = job.created_at;
        job.finished_at = Timestamp { job.created_at.seconds + 1, 0 };
        // Jobs 0, 3, 6 and so on get an error text, 3334 of the 10,000, so the error column holds
        // both text and NULL.
        job.error = i % 3 == 0 ? std::optional<std::string>("ffmpeg exited with code 1: broken") : std::nullopt;
        if (!db::insert_job(*pool, job))
            return false;
    }
    return true;
}

// The sqlite3 tool printing every row of the query into /dev/null; seconds, or a negative value on failure.
double time_sqlite3_tool(const std::filesystem::path& db_file)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to /dev/null, so the tool still formats every row but no terminal or pipe slows
    // it.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = "sqlite3";
    std::string file = db_file.string();
    std::string query(kQuery);
    char* argv[] = { program.data(), file.data(), query.data(), nullptr };
    // The clock starts before the spawn, so the tool's time includes process start and opening the
    // database.
    const auto begin = Clock::now();
    pid_t pid = -1;
    int status = -1;
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0)
        ::waitpid(pid, &status, 0);
    const auto end = Clock::now();
    posix_spawn_file_actions_destroy(&actions);
    // A child that could not start or that exited non-zero gives -1, which main's positivity check
    // on the median rejects.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(end - begin).count();
}

} // namespace

int main()
{
    char pattern[] = "/tmp/reelmint-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::filesystem::path dir(pattern);
    const std::filesystem::path data = dir / "data";
    int result = 1;
    // The file is seeded before the shell's setup runs, so setup opens a database that already
    // holds every job.
    if (seed(data / db::kDatabaseFileName)) {
        shell::HeadlessShell shell(data);
        shell.set_setup_hook(app::setup_hook);
        shell.set_invoke_handler(commands::dispatch_command);
        if (auto started = shell.run_setup(); started) {
            std::vector<double> ours;
            std::vector<double> as_table;
            std::vector<double> tool;
            std::size_t answer_size = 0;
            std::size_t table_size = 0;
            // Times a single call and keeps the reply size of the latest call for the printout.
            const auto list = [&](json::Value args, std::vector<double>& times, std::size_t& size) {
                const auto begin = Clock::now();
                const shell::Reply reply = shell.call("list_jobs", std::move(args));
                times.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
                size = reply.body.size();
                return reply.kind == shell::Reply::Kind::Resolved;
            };
            for (int round = 0; round < kRounds; ++round) {
                // The first call sends no arguments; the second asks for the single-table form the
                // page reads. Any reply that does not resolve makes main return 1.
                if (!list(json::Value(json::Object {}), ours, answer_size)
                    || !list(json::Value(json::Object { { "table", true, {} } }), as_table, table_size))
                    return 1;
                tool.push_back(time_sqlite3_tool(data / db::kDatabaseFileName));
            }
            const double ours_s = median(ours);
            const double tool_s = median(tool);
            // Failed tool runs count as -1 and sort lowest, so with 7 rounds up to three failures
            // still leave a positive median.
            if (tool_s > 0) {
                fmt::print("list_jobs over {} jobs ({} bytes of JSON): {:.2f} ms\n", kJobs, answer_size, ours_s * 1e3);
                fmt::print("list_jobs as the page reads it, one table ({} bytes of JSON): {:.2f} ms\n", table_size,
                    median(as_table) * 1e3);
                fmt::print("sqlite3 tool, same query on the same file: {:.2f} ms\n", tool_s * 1e3);
                // The ratio compares the no-argument form only; the table form is printed but not
                // compared.
                fmt::print("ratio: {:.2f} (goal: at most 1.5)\n", ours_s / tool_s);
                result = 0;
            }
        }
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing, so the exit status stays
    // whatever the measurements gave.
    std::filesystem::remove_all(dir, ec);
    return result;
}
