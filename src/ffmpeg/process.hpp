#pragma once

// Running one ffmpeg to its end: progress samples from "-progress pipe:1", the last lines of its error output,
// and cancellation by another thread through a shared slot.

#include "core/child_process.hpp"
#include "core/error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelmint::ffmpeg {

inline constexpr std::size_t STDERR_TAIL_LINES = 32;
inline constexpr std::size_t PIPE_READ_BUFFER = 8192;
inline constexpr std::string_view kProcessLogTarget = "reelmint_lib::ffmpeg::process";

// One block of ffmpeg's progress protocol; keys missing from the block stay absent.
struct FfmpegProgress {
    std::optional<std::uint64_t> frame;
    std::optional<std::uint64_t> out_time_us;
    std::optional<std::uint64_t> total_size;
    std::optional<float> fps;
    std::optional<float> speed;
    bool is_end = false;
    bool operator==(const FfmpegProgress&) const = default;
};

// Called on the progress reader's thread, one block at a time, in order.
using ProgressCallback = std::function<void(FfmpegProgress)>;

// The running ffmpeg, shared by its run and whoever may cancel it. A cancel takes the process out (and kills
// it); the run finding it empty knows it was cancelled.
struct FfmpegChild {
    std::mutex mutex;
    std::optional<ChildProcess> process; // guarded by mutex
};

// A job's cancel slot: the FfmpegChild of the run in progress, if any, and the mark that a cancel came. The mark
// is what stops an ffmpeg that was still being started when the cancel looked (nothing to kill yet): the run
// checks it under the lock when it puts its child in the slot. Lock order: the slot, then the child.
struct CancelSlot {
    std::mutex mutex;
    std::shared_ptr<FfmpegChild> child; // guarded by mutex
    bool cancelled = false; // guarded by mutex
    // Called on the run's thread between the start of ffmpeg and its arrival in the slot; set before the run.
    // Tests widen that moment with it.
    std::function<void()> on_started;
};

// Folds progress lines into blocks: returns the finished sample when a "progress=" line closes a block.
class ProgressParser {
public:
    [[nodiscard]] std::optional<FfmpegProgress> feed(std::string_view line);

private:
    FfmpegProgress m_current;
};

// Calls `on_line` with every line of the stream (without "\n" and a "\r" before it; a last line without "\n"
// included), decoded as UTF-8 with invalid bytes replaced. Reads to the end, so the writer never blocks.
void for_each_line(int fd, const std::function<void(std::string_view)>& on_line);

// Reader of ffmpeg's standard output: parses progress blocks and hands each to `callback`. A callback that
// throws gets no more samples, but the pipe is still drained.
void read_progress(UniqueFd pipe, const ProgressCallback& callback);
// A line of ffmpeg's error output as a terminal shows it: ffmpeg rewrites its status line in place with "\r", so
// one line can hold every status update of a whole encode, and what the person saw is the text after the last "\r"
// (often the error that followed the status line).
[[nodiscard]] std::string_view shown_line(std::string_view line);
// Reader of ffmpeg's standard error: the last STDERR_TAIL_LINES lines, as shown_line gives them, joined by "\n".
[[nodiscard]] std::string read_stderr_tail(UniqueFd pipe);

// Runs the located ffmpeg with `args` (no program path). Success gives the error-output tail (may be empty);
// a cancel through `cancel_slot` gives Cancelled; a failed start gives FfmpegFailed -1 "spawn failed: ...".
[[nodiscard]] Result<std::string> run_ffmpeg(
    std::vector<std::string> args, const ProgressCallback& on_progress = {}, CancelSlot* cancel_slot = nullptr);
// The same with an explicit program.
[[nodiscard]] Result<std::string> run_ffmpeg_program(const std::filesystem::path& program,
    std::vector<std::string> args, const ProgressCallback& on_progress = {}, CancelSlot* cancel_slot = nullptr);

// Marks the slot cancelled, then takes the running ffmpeg out of it, kills it and reaps it, holding the slot's and
// the child's locks throughout. False when no ffmpeg of the slot was running; a run that starts later in this
// slot is killed as soon as it is started.
bool cancel_running_ffmpeg(CancelSlot& slot);

} // namespace reelmint::ffmpeg
