/*
 * Runs ffmpeg as a background child and reports its progress, the tail of its stderr and its
 * outcome. run_ffmpeg_program spawns the child and registers it in an optional CancelSlot. It then
 * starts one thread that parses stdout's key=value progress blocks through ProgressParser and
 * another that keeps the last stderr lines, and joins both before it reaps the child.
 * cancel_running_ffmpeg marks the slot and kills the child under the slot and child mutexes.
 * FfmpegChild::process is the shared state: whoever takes it out kills and reaps it, and the run
 * reads an empty one as a cancel.
 */
#include "ffmpeg/process.hpp"

#include "core/log.hpp"
#include "core/utf8.hpp"
#include "ffmpeg/locator.hpp"
#include "ffmpeg/text.hpp"

#include <array>
#include <deque>
#include <thread>
#include <utility>

namespace reelmint::ffmpeg {

namespace {

std::string join_args(const std::vector<std::string>& args)
{
    std::string out;
    for (const std::string& arg : args) {
        if (!out.empty())
            out += ' ';
        out += arg;
    }
    return out;
}

std::optional<float> read_fps(std::string_view value)
{
    // Both "N/A" and "0.0" count as no rate, so a zero fps is never reported.
    if (value == "N/A" || value == "0.0")
        return std::nullopt;
    return parse_f32(value);
}

std::optional<float> read_speed(std::string_view value)
{
    if (value == "N/A")
        return std::nullopt;
    // Example: "1.5x" gives 1.5, while "N/A" gives nothing.
    if (value.ends_with('x'))
        value.remove_suffix(1);
    return parse_f32(value);
}

// Takes the process out of `child` so that the run sees a cancel, then kills and reaps it.
void take_and_kill(FfmpegChild& child)
{
    // Leaving nullopt behind is what both run_ffmpeg_program and cancel_running_ffmpeg test under
    // child.mutex; each caller here holds that mutex.
    std::optional<ChildProcess> process = std::exchange(child.process, std::nullopt);
    if (process) {
        (void)process->kill();
        (void)process->wait();
    }
}

} // namespace

// Fields accumulate across lines until a "progress=" line closes the block, which returns the
// sample and starts a fresh one. Example: "frame=120", "out_time_us=4000000", "progress=continue"
// give one sample with frame 120, 4 s and is_end false. Unknown keys and lines without '=' are
// ignored, and a key repeated within one block keeps its last value.
std::optional<FfmpegProgress> ProgressParser::feed(std::string_view line)
{
    line = trim(line);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key == "frame") {
        m_current.frame = parse_unsigned_decimal(value);
    } else if (key == "out_time_us" || key == "out_time_ms") {
        // ffmpeg writes microseconds under both names.
        m_current.out_time_us = parse_unsigned_decimal(value);
    } else if (key == "total_size") {
        m_current.total_size = parse_unsigned_decimal(value);
    } else if (key == "fps") {
        m_current.fps = read_fps(value);
    } else if (key == "speed") {
        m_current.speed = read_speed(value);
    } else if (key == "progress") {
        m_current.is_end = value == "end";
        return std::exchange(m_current, FfmpegProgress {});
    }
    return std::nullopt;
}

// Splits the stream on '\n', drops one trailing '\r', and hands each line on as UTF-8, replacing
// invalid bytes. A line split across reads is collected in pending, and a final line with no
// newline is still delivered. Reading stops at end of stream or at a read error.
void for_each_line(int fd, const std::function<void(std::string_view)>& on_line)
{
    std::array<char, PIPE_READ_BUFFER> buffer {};
    std::string pending;
    const auto emit = [&](std::string_view raw) {
        if (raw.ends_with('\r'))
            raw.remove_suffix(1);
        on_line(is_valid_utf8(raw) ? std::string(raw) : utf8_lossy(raw));
    };
    for (;;) {
        auto n = read_some(fd, buffer.data(), buffer.size());
        if (!n || *n == 0)
            break;
        std::string_view chunk(buffer.data(), *n);
        while (!chunk.empty()) {
            const std::size_t nl = chunk.find('\n');
            if (nl == std::string_view::npos) {
                pending.append(chunk);
                break;
            }
            // With nothing pending, the line is emitted straight from the buffer without a copy.
            if (pending.empty()) {
                emit(chunk.substr(0, nl));
            } else {
                pending.append(chunk.substr(0, nl));
                emit(pending);
                pending.clear();
            }
            chunk.remove_prefix(nl + 1);
        }
    }
    if (!pending.empty())
        emit(pending);
}

void read_progress(UniqueFd pipe, const ProgressCallback& callback)
{
    ProgressParser parser;
    // Once a callback throws, delivery stops but parsing goes on, so the pipe is still drained to
    // its end and a full pipe does not stall ffmpeg.
    bool deliver = static_cast<bool>(callback);
    for_each_line(pipe.get(), [&](std::string_view line) {
        auto sample = parser.feed(line);
        if (!sample || !deliver)
            return;
        try {
            callback(std::move(*sample));
        } catch (...) {
            // A failing callback never fails the run; it just hears nothing more.
            deliver = false;
        }
    });
}

std::string_view shown_line(std::string_view line)
{
    // ffmpeg redraws its status line with '\r'; only the text after the last one is what a
    // terminal shows. Example: "a\rb\r" gives "b".
    while (line.ends_with('\r'))
        line.remove_suffix(1);
    const std::size_t last = line.rfind('\r');
    return last == std::string_view::npos ? line : line.substr(last + 1);
}

std::string read_stderr_tail(UniqueFd pipe)
{
    std::deque<std::string> lines;
    for_each_line(pipe.get(), [&](std::string_view line) {
        // The deque is capped at STDERR_TAIL_LINES, dropping the oldest line when full.
        if (lines.size() == STDERR_TAIL_LINES)
            lines.pop_front();
        lines.emplace_back(shown_line(line));
    });
    std::string tail;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            tail += '\n';
        tail += lines[i];
    }
    return tail;
}

Result<std::string> run_ffmpeg(
    std::vector<std::string> args, const ProgressCallback& on_progress, CancelSlot* cancel_slot)
{
    auto program = ffmpeg_path();
    REELMINT_RETURN_IF_ERROR(program);
    return run_ffmpeg_program(*program, std::move(args), on_progress, cancel_slot);
}

Result<std::string> run_ffmpeg_program(const std::filesystem::path& program, std::vector<std::string> args,
    const ProgressCallback& on_progress, CancelSlot* cancel_slot)
{
    if (log::enabled(log::Level::Debug, kProcessLogTarget))
        log::debug(kProcessLogTarget, "ffmpeg invoke: {} {}", program.native(), join_args(args));

    // argv[0] is the program; the arguments are moved in, so the vector handed in is consumed.
    SpawnOptions options;
    options.argv.reserve(args.size() + 1);
    options.argv.push_back(program.native());
    for (std::string& arg : args)
        options.argv.push_back(std::move(arg));
    options.priority = ChildPriority::Background;
    auto spawned = ChildProcess::spawn(options);
    if (!spawned)
        return Unexpected(err::FfmpegFailed { -1, "spawn failed: " + os_error_text(spawned.error()) });

    // Both pipes are taken before the child is shared, so each reader thread owns its own
    // descriptor.
    UniqueFd out = spawned->take_stdout();
    UniqueFd errors = spawned->take_stderr();
    auto child = std::make_shared<FfmpegChild>();
    child->process.emplace(std::move(*spawned));

    if (cancel_slot != nullptr) {
        if (cancel_slot->on_started)
            cancel_slot->on_started();
        const std::lock_guard lock(cancel_slot->mutex);
        // A cancel that arrived before the child was registered found nothing to kill and only set
        // cancelled; checking it under the slot mutex closes that gap.
        if (cancel_slot->cancelled) {
            // The cancel came while this ffmpeg was starting and found nothing to kill: it ends here, before
            // it holds the job's slot for a whole encode.
            const std::lock_guard child_lock(child->mutex);
            take_and_kill(*child);
            return Unexpected(err::Cancelled {});
        }
        // From here on, cancel_running_ffmpeg can reach and kill this child.
        cancel_slot->child = child;
    }

    // Declared before the readers: they write it until they are joined.
    std::string tail;
    std::jthread progress_reader;
    std::jthread tail_reader;
    try {
        if (on_progress) {
            progress_reader = std::jthread([fd = std::move(out), &on_progress]() mutable {
                try {
                    read_progress(std::move(fd), on_progress);
                } catch (...) {
                    // The run's outcome never depends on the progress reader.
                }
            });
        } else {
            // With no callback, nothing reads stdout, so it is closed here rather than held open.
            out.reset();
        }
        tail_reader = std::jthread([fd = std::move(errors), &tail]() mutable {
            try {
                tail = read_stderr_tail(std::move(fd));
            } catch (...) {
                tail.clear();
            }
        });
    } catch (const std::system_error& e) {
        // A reader could not start: kill the child so that a reader already running sees its streams end.
        {
            const std::lock_guard lock(child->mutex);
            take_and_kill(*child);
        }
        return Unexpected(err::Io { e.what() });
    }
    // Both readers end when ffmpeg closes its outputs: at its exit, or when a cancel killed it.
    if (progress_reader.joinable())
        progress_reader.join();
    tail_reader.join();

    ExitStatus status;
    {
        const std::lock_guard lock(child->mutex);
        // An empty process means a cancel already killed and reaped the child, so there is no
        // status to wait for.
        if (!child->process)
            return Unexpected(err::Cancelled {});
        auto waited = child->process->wait();
        if (!waited)
            return Unexpected(app_error_from_io(waited.error()));
        status = *waited;
    }

    if (cancel_slot != nullptr) {
        const std::lock_guard lock(cancel_slot->mutex);
        // Clearing the child after reaping makes a later cancel return false. The cancelled flag
        // stays set.
        cancel_slot->child.reset();
    }

    if (status.exit_code == 0)
        return tail;
    // When the status carries no exit code, the failure reports -1 instead.
    if (status.exit_code)
        return Unexpected(err::FfmpegFailed { *status.exit_code, std::move(tail) });
    return Unexpected(err::FfmpegFailed { -1, std::move(tail) });
}

// Sets cancelled even when there is no child, so a run still starting sees it at its check. It
// returns true only when this call killed a process. Locks are taken slot first, then child, the
// same order the run's start path uses.
bool cancel_running_ffmpeg(CancelSlot& slot)
{
    const std::lock_guard slot_lock(slot.mutex);
    slot.cancelled = true;
    if (!slot.child)
        return false;
    const std::lock_guard child_lock(slot.child->mutex);
    if (!slot.child->process)
        return false;
    take_and_kill(*slot.child);
    return true;
}

} // namespace reelmint::ffmpeg
