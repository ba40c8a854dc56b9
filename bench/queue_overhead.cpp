// What the conversion queue costs on top of ffmpeg itself: the same encodes run through the queue (database,
// dispatch loop, workers, progress sampling, events) and as the identical ffmpeg argument lists launched
// directly, serially and four at a time. Prints the wall-time ratio queue/direct for each; the goal is 1.03 or
// less.
//
// queue_overhead [--jobs N] [--rounds R] [--seconds S]

#include "core/child_process.hpp"
#include "core/log.hpp"
#include "core/time.hpp"
#include "core/uuid.hpp"
#include "db/database.hpp"
#include "db/repository.hpp"
#include "ffmpeg/args.hpp"
#include "ffmpeg/locator.hpp"
#include "ffmpeg/probe.hpp"
#include "model/validation.hpp"
#include "queue/events.hpp"
#include "queue/manager.hpp"
#include "support/media.hpp"

#include <fmt/format.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace reelmint;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double to_seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Processor time in seconds of this process alone (`own`) and with its reaped children (`all`). Less disturbed
// by other load on the machine than wall time, so both are printed beside it.
struct Cpu {
    double own = 0;
    double all = 0;
};

Cpu cpu_seconds()
{
    rusage self {};
    rusage children {};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    const double own = to_seconds(self.ru_utime) + to_seconds(self.ru_stime);
    return { own, own + to_seconds(children.ru_utime) + to_seconds(children.ru_stime) };
}

struct Timing {
    double wall = 0;
    double cpu = 0; // this process and the ffmpeg it ran
    double own_cpu = 0; // this process alone
};

Timing since(Clock::time_point start, Clock::time_point end, const Cpu& cpu_start)
{
    const auto now = cpu_seconds();
    return { std::chrono::duration<double>(end - start).count(), now.all - cpu_start.all, now.own - cpu_start.own };
}

[[noreturn]] void die(std::string_view what)
{
    fmt::print(stderr, "queue_overhead: {}\n", what);
    std::exit(1);
}

struct Options {
    std::size_t jobs = 12;
    std::size_t rounds = 3;
    double seconds = 3.0;
};

Options parse_options(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--jobs")
            o.jobs = std::stoul(value);
        else if (flag == "--rounds")
            o.rounds = std::stoul(value);
        else if (flag == "--seconds")
            o.seconds = std::stod(value);
        else
            die(fmt::format("unknown option {}", flag));
    }
    if (o.jobs == 0 || o.rounds == 0)
        die("--jobs and --rounds must be at least 1");
    return o;
}

void run_checked(std::vector<std::string> argv)
{
    auto run = run_and_capture(argv);
    if (!run)
        die(fmt::format("{}: {}", argv.front(), run.error().message()));
    if (!run->status.success())
        die(fmt::format("{} failed: {}", argv.front(), run->err));
}

model::EncodingPreset bench_preset()
{
    auto p = test_support::h264_preset();
    p.name = "Bench";
    p.video.speed_preset = model::SpeedPreset::Fast;
    return p;
}

// Runs every argument list with at most `parallel` ffmpeg processes at once; the wall time in seconds.
Timing run_direct(const fs::path& ffmpeg, const std::vector<std::vector<std::string>>& lists, std::size_t parallel)
{
    std::atomic<std::size_t> next = 0;
    const auto cpu_start = cpu_seconds();
    const auto start = Clock::now();
    {
        std::vector<std::jthread> runners;
        for (std::size_t t = 0; t < parallel; ++t)
            runners.emplace_back([&] {
                for (auto i = next++; i < lists.size(); i = next++) {
                    std::vector<std::string> argv { ffmpeg.string() };
                    argv.insert(argv.end(), lists[i].begin(), lists[i].end());
                    run_checked(std::move(argv));
                }
            });
    }
    return since(start, Clock::now(), cpu_start);
}

// Counts finished jobs as their events reach the (discarding) page side.
class CountingEmitter final : public queue::EventEmitter {
public:
    Result<void> emit(std::string_view name, std::string) override
    {
        if (name == "job-completed" || name == "job-failed") {
            const std::lock_guard lock(m_mutex);
            ++m_finished;
            if (name == "job-failed")
                ++m_failed;
            m_last = Clock::now();
            m_changed.notify_all();
        }
        return {};
    }

    Clock::time_point wait_for(std::size_t n)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_finished >= n; });
        return m_last;
    }

    [[nodiscard]] std::size_t failed()
    {
        const std::lock_guard lock(m_mutex);
        return m_failed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_finished = 0;
    std::size_t m_failed = 0;
    Clock::time_point m_last;
};

// Runs the jobs through a fresh queue with `parallel` slots; the wall time from the wake to the last
// completion event, in seconds.
Timing run_queued(const fs::path& folder, const model::Video& video, const model::EncodingPreset& preset,
    const std::vector<fs::path>& outputs, std::size_t parallel)
{
    auto pool = db::open_database(folder / "bench.db");
    if (!pool)
        die(pool.error().message());
    if (auto inserted = db::insert_video(*pool, video); !inserted)
        die(inserted.error().message());
    auto created = Timestamp::now();
    for (const auto& output : outputs) {
        model::Job job;
        job.id = Uuid::random();
        job.video_id = video.id;
        job.preset_snapshot = preset;
        job.output_path = output.string();
        job.created_at = created;
        created.nanos = (created.nanos + 1000) % 1'000'000'000;
        if (auto inserted = db::insert_job(*pool, job); !inserted)
            die(inserted.error().message());
    }

    auto [manager, receiver] = queue::new_queue_manager(*pool, static_cast<std::uint8_t>(parallel));
    CountingEmitter emitter;
    std::jthread forwarder(
        [&emitter, rx = std::move(receiver)]() mutable { queue::forward_queue_events(emitter, std::move(rx)); });
    auto loop = queue::start_dispatch_loop(manager);

    const auto cpu_start = cpu_seconds();
    const auto start = Clock::now();
    manager->wake().notify_one();
    const auto last = emitter.wait_for(outputs.size());
    const auto timing = since(start, last, cpu_start);

    loop.stop();
    manager.reset(); // closes the channel: the forwarder ends
    forwarder.join();
    if (emitter.failed() != 0)
        die(fmt::format("{} queued jobs failed", emitter.failed()));
    std::error_code ec;
    fs::remove(folder / "bench.db", ec);
    fs::remove(folder / "bench.db-wal", ec);
    fs::remove(folder / "bench.db-shm", ec);
    return timing;
}

} // namespace

int main(int argc, char** argv)
{
    const auto options = parse_options(argc, argv);
    // Every ffmpeg start is logged at debug level; the benchmark measures, it does not log.
    log::set_sink([](log::Level, std::string_view, std::string_view) {});

    auto ffmpeg = ffmpeg::ffmpeg_path();
    if (!ffmpeg)
        die(ffmpeg.error().message());

    test_support::TempDir dir("reelmint-bench");
    const auto source = dir.path() / "source.mp4";
    run_checked(test_support::clip_argv(source, { .seconds = options.seconds, .rate = "30", .size = "640x360" }));

    model::Video video;
    video.id = Uuid::random();
    video.source_path = source.string();
    video.filename = source.filename().string();
    video.added_at = Timestamp::now();
    auto metadata = ffmpeg::probe_video(source);
    if (!metadata)
        die(metadata.error().message());
    video.metadata = *metadata;

    const auto preset = bench_preset();
    // What the worker builds with the default settings.
    const auto effective = model::effective_preset(preset, model::SoftwareOnly::No, std::nullopt);
    std::vector<fs::path> outputs;
    std::vector<std::vector<std::string>> lists;
    fs::create_directories(dir.path() / "out");
    for (std::size_t i = 0; i < options.jobs; ++i) {
        outputs.push_back(dir.path() / "out" / fmt::format("clip-{}.mp4", i));
        auto args = ffmpeg::build_ffmpeg_args(video, effective, outputs.back(), ffmpeg::encode_mode::Single {});
        if (!args)
            die(args.error().message());
        lists.push_back(std::move(*args));
    }

    fmt::print("queue_overhead: {} encodes of a {} s 640x360 clip per run, {} rounds, {} cores\n", options.jobs,
        options.seconds, options.rounds, std::thread::hardware_concurrency());
    int status = 0;
    for (const std::size_t parallel : { std::size_t { 1 }, std::size_t { 4 } }) {
        Timing queued_total;
        Timing direct_total;
        for (std::size_t round = 0; round < options.rounds; ++round) {
            // Alternate which side goes first so a drift in machine load does not favour one.
            Timing direct;
            Timing queued;
            if (round % 2 == 0) {
                direct = run_direct(*ffmpeg, lists, parallel);
                queued = run_queued(dir.path(), video, preset, outputs, parallel);
            } else {
                queued = run_queued(dir.path(), video, preset, outputs, parallel);
                direct = run_direct(*ffmpeg, lists, parallel);
            }
            fmt::print(
                "  {} at once, round {}: queue {:.3f} s, direct {:.3f} s, ratio {:.3f} (cpu {:.3f} s / {:.3f} s)\n",
                parallel, round + 1, queued.wall, direct.wall, queued.wall / direct.wall, queued.cpu, direct.cpu);
            queued_total.wall += queued.wall;
            queued_total.cpu += queued.cpu;
            queued_total.own_cpu += queued.own_cpu;
            direct_total.wall += direct.wall;
            direct_total.cpu += direct.cpu;
        }
        const double ratio = queued_total.wall / direct_total.wall;
        fmt::print("{}: queue {:.3f} s, direct {:.3f} s, ratio {:.3f} (goal <= 1.03){}; cpu ratio {:.3f}; the queue's "
                   "own cpu {:.1f} ms per job\n",
            parallel == 1 ? "serial" : "4 at once", queued_total.wall, direct_total.wall, ratio,
            ratio <= 1.03 ? "" : "  OVER", queued_total.cpu / direct_total.cpu,
            1000.0 * queued_total.own_cpu / static_cast<double>(options.rounds * options.jobs));
        if (ratio > 1.03)
            status = 2;
    }
    return status;
}
