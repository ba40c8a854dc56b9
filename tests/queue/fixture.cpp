/*
 * Gives the queue tests their shared tools: real clips and presets, a recorder of queue events, a
 * per-test database and temp folder, and counts of this process's children, descriptors and
 * threads read from /proc. EventCollector's thread moves each received event, stamped with the
 * time it arrived, into a vector under a mutex and wakes waiters; snapshot, for_job and wait_for
 * read that vector. In QueueFixture, SetUp comes first, then make_manager, then start_loop;
 * shut_down stops the loop, drops the manager and only then joins the collector, because the
 * collector's thread returns only once recv yields nothing.
 */
#include "fixture.hpp"

#include "core/child_process.hpp"
#include "core/log.hpp"
#include "ffmpeg/probe.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace reelmint::queue::testing {

fs::path make_clip(const fs::path& file, const ClipSpec& spec)
{
    // A spawn error or a non-zero exit fails the expectation and prints the error text or stderr;
    // the path is returned either way, so a missing clip shows up in later checks as well.
    auto run = run_and_capture(test_support::clip_argv(file, spec));
    EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error().message());
    return file;
}

model::EncodingPreset fast_preset()
{
    auto p = test_support::h264_preset();
    p.name = "Queue test";
    p.video.quality_mode = model::quality::Crf { 30 };
    p.video.hw_acceleration = model::hw::Disabled {};
    p.video.speed_preset = model::SpeedPreset::Ultrafast;
    p.audio.bitrate_kbps = 64;
    return p;
}

model::EncodingPreset two_pass_preset(std::uint32_t kbps)
{
    auto p = fast_preset();
    // Everything else stays as in fast_preset; only the quality mode becomes two-pass at the given
    // bitrate.
    p.video.quality_mode = model::quality::TwoPass { kbps };
    return p;
}

bool is_valid_media(const fs::path& file, double seconds)
{
    auto probed = ffmpeg::probe_video(file);
    if (!probed)
        return false;
    // A width above zero means a video stream was found; the 0.25 s tolerance lets 2.5 expected
    // accept 2.4 but reject 2.2.
    return probed->width > 0 && std::abs(probed->duration_seconds - seconds) < 0.25;
}

EventCollector::EventCollector(QueueEventReceiver rx)
    : m_thread([this, r = std::move(rx)]() mutable {
        while (auto e = r.recv()) {
            const std::lock_guard lock(m_mutex);
            // The time is taken on receipt under the lock; the throttling test measures gaps
            // between these stamps.
            m_events.push_back({ std::move(*e), Clock::now() });
            m_changed.notify_all();
        }
    })
{
}

// The jthread's destructor joins, so destruction blocks until recv returns nothing; the lambda
// never checks the stop token.
EventCollector::~EventCollector() = default;

void EventCollector::join()
{
    // The joinable check lets join run more than once, for example from shut_down and again at
    // destruction.
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<RecordedEvent> EventCollector::snapshot() const
{
    const std::lock_guard lock(m_mutex);
    // A copy is returned so callers can iterate without holding the lock.
    return m_events;
}

std::vector<RecordedEvent> EventCollector::for_job(const Uuid& id) const
{
    std::vector<RecordedEvent> out;
    // The visit needs every event alternative to carry a job_id; filtering a snapshot keeps
    // channel order.
    for (auto& e : snapshot())
        if (std::visit([&](const auto& v) { return v.job_id == id; }, e.event))
            out.push_back(e);
    return out;
}

bool EventCollector::wait_for(const std::function<bool(const QueueEvent&)>& pred, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The predicate scans all recorded events, so an event that arrived before the call also
    // counts; false means the timeout passed first.
    return m_changed.wait_for(lock, timeout, [&] {
        for (const auto& e : m_events)
            if (pred(e.event))
                return true;
        return false;
    });
}

bool is_status_change(const QueueEvent& e, const Uuid& id, model::JobStatus status)
{
    const auto* change = std::get_if<event::JobStatusChange>(&e);
    return change != nullptr && change->job_id == id && change->new_status == status;
}

namespace {
// The folder the process started with as its temp folder; each test points TMPDIR into its own folder
// so that the two-pass folders it looks for are its own.
const fs::path& original_temp()
{
    // This static is set on the first call, which SetUp makes before it changes TMPDIR, so it
    // always holds the process's own temp folder.
    static const fs::path path = fs::temp_directory_path();
    return path;
}
} // namespace

void QueueFixture::SetUp()
{
    ::setenv("TMPDIR", original_temp().c_str(), 1);
    m_dir = std::make_unique<TempDir>();
    fs::create_directories(m_dir->path() / "tmp");
    ::setenv("TMPDIR", (m_dir->path() / "tmp").c_str(), 1);
    // Every ffmpeg start is logged at debug level; hundreds of them only bury the test output.
    log::set_sink([](log::Level level, std::string_view target, std::string_view message) {
        if (level != log::Level::Debug)
            fmt::print(stderr, "{} {}: {}\n", static_cast<int>(level), target, message);
    });
    auto pool = db::open_database(m_dir->path() / "reelmint.db");
    // A failed ASSERT returns from SetUp and leaves m_pool empty; TearDown still runs.
    ASSERT_TRUE(pool) << pool.error().message();
    m_pool = std::move(*pool);
    m_clock = Timestamp::now();
}

void QueueFixture::TearDown()
{
    // The manager was made from *m_pool, so it goes before the pool is reset.
    shut_down();
    m_pool.reset();
    m_dir.reset();
    ::setenv("TMPDIR", original_temp().c_str(), 1);
    log::set_sink({});
}

void QueueFixture::make_manager(std::uint8_t parallel_jobs)
{
    auto [manager, rx] = new_queue_manager(*m_pool, parallel_jobs);
    m_manager = std::move(manager);
    m_events = std::make_unique<EventCollector>(std::move(rx));
}

void QueueFixture::start_loop()
{
    // The wake lets the first scan run at once instead of waiting for the poll.
    m_loop.emplace(start_dispatch_loop(m_manager));
    m_manager->wake().notify_one();
}

void QueueFixture::shut_down()
{
    // The loop stops first, then the manager goes, and only then is the collector joined.
    if (m_loop) {
        m_loop->stop();
        m_loop.reset();
    }
    m_manager.reset();
    if (m_events)
        m_events->join();
}

model::Video QueueFixture::add_video(const fs::path& source, std::optional<model::TrimRange> trim)
{
    model::Video v;
    v.id = Uuid::random();
    v.source_path = source.string();
    v.filename = source.filename().string();
    v.added_at = Timestamp::now();
    // A path that does not exist is stored without metadata; tests use this for jobs that must
    // fail before encoding.
    if (fs::exists(source)) {
        auto probed = ffmpeg::probe_video(source);
        EXPECT_TRUE(probed) << probed.error().message();
        if (probed)
            v.metadata = *probed;
    }
    v.trim = trim;
    auto inserted = db::insert_video(*m_pool, v);
    EXPECT_TRUE(inserted) << inserted.error().message();
    return v;
}

model::Job QueueFixture::add_job(
    const model::Video& video, const model::EncodingPreset& preset, const fs::path& output, model::JobStatus status)
{
    model::Job j;
    j.id = Uuid::random();
    j.video_id = video.id;
    j.preset_snapshot = preset;
    j.output_path = output.string();
    j.status = status;
    // Each job is 1 ms newer than the previous one, with a carry into seconds: nanos 999'500'000
    // becomes seconds+1 and nanos 500'000.
    m_clock.nanos += 1'000'000;
    if (m_clock.nanos >= 1'000'000'000) {
        m_clock.nanos -= 1'000'000'000;
        ++m_clock.seconds;
    }
    j.created_at = m_clock;
    auto inserted = db::insert_job(*m_pool, j);
    EXPECT_TRUE(inserted) << inserted.error().message();
    return j;
}

model::Job QueueFixture::job(const Uuid& id) const
{
    auto fetched = db::fetch_job(*m_pool, id);
    // fetch_job can fail, or it can succeed without finding a row; both cases fail here.
    EXPECT_TRUE(fetched && *fetched);
    // A default Job is returned on failure, so the caller's checks fail instead of dereferencing
    // nothing.
    return fetched && *fetched ? **fetched : model::Job {};
}

bool QueueFixture::wait_finished(const Uuid& id, std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // This reads the database row every 20 ms rather than the events, so it sees the stored final
    // status.
    while (Clock::now() < deadline) {
        auto fetched = db::fetch_job(*m_pool, id);
        if (fetched && *fetched && model::is_finished((*fetched)->status))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::vector<pid_t> child_processes()
{
    std::vector<pid_t> out;
    const auto self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // Only all-digit names under /proc are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process that exits between the listing and the read gives no line and is skipped.
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...: the command may hold spaces, so read after the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // For "123 (a b) S 456 …" the text after ')' yields state S and ppid 456.
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        std::string ppid;
        rest >> state >> ppid;
        if (ppid == self)
            out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

std::size_t open_fd_count()
{
    std::size_t n = 0;
    // The iterator's own open descriptor is counted too, in every call alike, so before and after
    // counts still compare.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

std::size_t thread_count()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

std::vector<fs::path> two_pass_folders()
{
    std::vector<fs::path> out;
    // Inside a test this is the per-test tmp folder set through TMPDIR.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        if (entry.path().filename().string().starts_with("rmt-pass-"))
            out.push_back(entry.path());
    return out;
}

} // namespace reelmint::queue::testing
