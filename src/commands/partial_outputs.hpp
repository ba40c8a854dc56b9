#pragma once

// Outputs that a command writes with its own ffmpeg (the smart actions). ffmpeg writes under a temporary name beside
// the final path, and the file is moved into place only once it is complete, never over anything that is there
// (see place_output): an output is whole or not there.
// Whatever stops the writing (a failure, a full disk, the program's end) removes the temporary file; for an end
// that runs no code of ours (SIGKILL, a power cut) each output has a marker in the data folder, and the next start
// removes what the markers name.

#include "core/error.hpp"
#include "core/output_path.hpp"
#include "ffmpeg/process.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace reelmint::commands {

class PartialOutputs;

// One output being written. Dropping it before finish() removes the temporary file and its marker.
class PartialOutput {
public:
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;
    ~PartialOutput();

    // Where ffmpeg writes: a hidden name in the final path's folder that keeps its extension (ffmpeg picks the
    // format by it).
    [[nodiscard]] const std::filesystem::path& temp_path() const noexcept { return m_temp; }
    // The slot ffmpeg runs in, through which the program's end stops it.
    [[nodiscard]] ffmpeg::CancelSlot& cancel_slot() noexcept { return m_slot; }
    // Moves the complete file to its final path, or to the first free numbered name when something appeared there
    // meanwhile (see place_output), and answers where it went. Cancelled once the program is ending: the output was
    // cut short when its ffmpeg was stopped.
    [[nodiscard]] Result<std::string> finish(const PathReserved& reserved = {});

private:
    friend class PartialOutputs;
    PartialOutput(PartialOutputs& owner, std::filesystem::path final_path, std::filesystem::path temp,
        std::filesystem::path marker);

    PartialOutputs& m_owner;
    std::filesystem::path m_final;
    std::filesystem::path m_temp;
    std::filesystem::path m_marker;
    ffmpeg::CancelSlot m_slot;
    bool m_finished = false;
};

// The outputs being written now, with their markers in one folder of the data folder.
class PartialOutputs {
public:
    explicit PartialOutputs(std::filesystem::path markers_dir);
    PartialOutputs(const PartialOutputs&) = delete;
    PartialOutputs& operator=(const PartialOutputs&) = delete;

    // Starts an output for `final_path`: writes its marker and names its temporary file. Cancelled once the program
    // is ending; Io when the marker cannot be written.
    [[nodiscard]] Result<std::unique_ptr<PartialOutput>> begin(const std::filesystem::path& final_path);

    // The program's end: takes no new output, stops the ffmpeg of each one being written, and waits (at most
    // `limit`) until their commands have removed what those wrote.
    void stop_all(std::chrono::milliseconds limit);

    // Outputs being written now.
    [[nodiscard]] std::size_t count();

    [[nodiscard]] const std::filesystem::path& markers_dir() const noexcept { return m_markers_dir; }

private:
    friend class PartialOutput;
    void ended(PartialOutput& output);

    const std::filesystem::path m_markers_dir;
    std::mutex m_lock;
    std::condition_variable m_all_ended;
    std::list<PartialOutput*> m_writing; // guarded by m_lock
    bool m_stopping = false; // guarded by m_lock
};

// The folder of the markers, in the application data folder.
inline constexpr std::string_view kPartialOutputsFolder = "partial-outputs";

// Start-up: removes the temporary files that the markers in `markers_dir` name (what a run that was killed while
// writing left), then the markers. Returns the removed files.
[[nodiscard]] std::vector<std::filesystem::path> remove_left_over_outputs(const std::filesystem::path& markers_dir);

} // namespace reelmint::commands
