#include "commands/partial_outputs.hpp"

#include "core/child_process.hpp"
#include "core/log.hpp"
#include "core/output_path.hpp"
#include "core/uuid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace reelmint::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "reelmint_lib::commands::partial_outputs";
constexpr std::string_view kNewMarkerSuffix = ".new";
// A marker holds one path; anything longer is not one of ours.
constexpr std::size_t kMaxMarkerBytes = 16 * 1024;

std::error_code last_error()
{
    return { errno, std::system_category() };
}

// Writes the marker whole before it takes its name: a marker is either complete or named "*.new".
Result<void> write_marker(const fs::path& marker, const std::string& content)
{
    const fs::path incoming = marker.string() + std::string(kNewMarkerSuffix);
    const UniqueFd fd(::open(incoming.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd)
        return Unexpected(app_error_from_io(last_error(), "cannot write", incoming.native()));
    if (const auto ec = write_all(fd.get(), content)) {
        ::unlink(incoming.c_str());
        return Unexpected(app_error_from_io(ec, "cannot write", incoming.native()));
    }
    // On disk before ffmpeg writes anything it names, so a power cut cannot leave the file without its marker.
    if (::fsync(fd.get()) != 0 || ::rename(incoming.c_str(), marker.c_str()) != 0) {
        const auto ec = last_error();
        ::unlink(incoming.c_str());
        return Unexpected(app_error_from_io(ec, "cannot write", marker.native()));
    }
    return {};
}

void remove_file(const fs::path& path, std::string_view what)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        log::warn(kLogTarget, "could not remove the {} {}: {}", what, path.string(), last_error().message());
}

} // namespace

PartialOutput::PartialOutput(PartialOutputs& owner, fs::path final_path, fs::path temp, fs::path marker)
    : m_owner(owner)
    , m_final(std::move(final_path))
    , m_temp(std::move(temp))
    , m_marker(std::move(marker))
{
}

PartialOutput::~PartialOutput()
{
    if (!m_finished)
        remove_file(m_temp, "unfinished output");
    remove_file(m_marker, "marker");
    m_owner.ended(*this);
}

Result<std::string> PartialOutput::finish(const PathReserved& reserved)
{
    // Under the owner's lock: the program's end either comes before the rename (and the file goes) or after it
    // (and the output is complete).
    const std::scoped_lock lock(m_owner.m_lock);
    if (m_owner.m_stopping)
        return Unexpected(err::Cancelled {});
    REELMINT_TRY(placed, place_output(m_temp, m_final.native(), Replace::Nothing, reserved));
    m_finished = true;
    return placed;
}

PartialOutputs::PartialOutputs(fs::path markers_dir)
    : m_markers_dir(std::move(markers_dir))
{
}

Result<std::unique_ptr<PartialOutput>> PartialOutputs::begin(const fs::path& final_path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(final_path, ec);
    if (ec)
        return Unexpected(app_error_from_io(ec, "cannot write", final_path.native()));
    fs::create_directories(m_markers_dir, ec);
    if (ec)
        return Unexpected(app_error_from_io(ec, "cannot create the folder", m_markers_dir.native()));
    const std::string id = Uuid::random().to_string();
    fs::path temp = partial_output_path(absolute, id);
    fs::path marker = m_markers_dir / id;

    const std::scoped_lock lock(m_lock);
    if (m_stopping)
        return Unexpected(err::Cancelled {});
    REELMINT_RETURN_IF_ERROR(write_marker(marker, temp.string()));
    std::unique_ptr<PartialOutput> output(new PartialOutput(*this, absolute, std::move(temp), std::move(marker)));
    m_writing.push_back(output.get());
    return output;
}

void PartialOutputs::ended(PartialOutput& output)
{
    const std::scoped_lock lock(m_lock);
    std::erase(m_writing, &output);
    if (m_writing.empty())
        m_all_ended.notify_all();
}

std::size_t PartialOutputs::count()
{
    const std::scoped_lock lock(m_lock);
    return m_writing.size();
}

void PartialOutputs::stop_all(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_lock);
    m_stopping = true;
    // Each command removes its own file once its ffmpeg is gone. The lock stays held through the kills (nothing
    // a kill waits for takes it), so no output can end and go away while its ffmpeg is being stopped.
    const std::vector<PartialOutput*> writing(m_writing.begin(), m_writing.end());
    for (PartialOutput* output : writing)
        (void)ffmpeg::cancel_running_ffmpeg(output->cancel_slot());
    if (!m_all_ended.wait_for(lock, limit, [this] { return m_writing.empty(); }))
        log::warn(
            kLogTarget, "{} output(s) still being written at the end; the next start removes them", m_writing.size());
}

std::vector<fs::path> remove_left_over_outputs(const fs::path& markers_dir)
{
    std::vector<fs::path> removed;
    std::error_code ec;
    for (fs::directory_iterator it(markers_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path marker = it->path();
        const std::string name = marker.filename().string();
        // A marker still being written when the run ended: its output was never started.
        if (name.ends_with(kNewMarkerSuffix)) {
            remove_file(marker, "marker");
            continue;
        }
        if (!Uuid::parse(name))
            continue; // not ours
        std::string content;
        {
            const UniqueFd fd(::open(marker.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            std::array<char, 4096> buffer {};
            while (fd && content.size() <= kMaxMarkerBytes) {
                auto n = read_some(fd.get(), buffer.data(), buffer.size());
                if (!n || *n == 0)
                    break;
                content.append(buffer.data(), *n);
            }
        }
        // Only the file this marker was made for: its name carries the marker's id.
        const fs::path temp(content);
        struct stat st { };
        if (content.size() <= kMaxMarkerBytes && temp.is_absolute()
            && is_partial_output_name(temp.filename().string(), name) && ::lstat(temp.c_str(), &st) == 0
            && S_ISREG(st.st_mode)) {
            if (::unlink(temp.c_str()) == 0)
                removed.push_back(temp);
            else
                log::warn(
                    kLogTarget, "could not remove the unfinished output {}: {}", temp.string(), last_error().message());
        }
        remove_file(marker, "marker");
    }
    return removed;
}

} // namespace reelmint::commands
