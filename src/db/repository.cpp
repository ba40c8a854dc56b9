/*
 * Maps the videos, presets, jobs and settings tables to model types. Each write binds a model's
 * fields as text, with nested values as JSON. Each read fetches every column through the rows
 * helpers before decoding, and the first bad column fails the whole call. Statements run through a
 * ConnectionRef, so a call either shares a caller's transaction on a held connection or borrows a
 * connection from the pool. Job moves that depend on the current status are single conditional
 * UPDATEs whose guard comes from model::movable_by. SQL is built once into function-local statics,
 * and job lists reuse a decoded preset or progress text that repeats.
 */
#include "db/repository.hpp"

#include "db/columns.hpp"
#include "db/rows.hpp"
#include "db/sqlite.hpp"
#include "model/job_transition.hpp"

#include <cstdint>
#include <utility>

namespace reelmint::db {

using model::EncodingPreset;
using model::Job;
using model::Video;
using namespace rows;

namespace {

// The settings table holds all settings as one JSON text under this single key.
constexpr std::string_view kSettingsKey = "app_settings";

// --- the tables ----------------------------------------------------------------------------------------------

constexpr auto kVideos = make_table("videos", "id", "source_path", "filename", "added_at", "metadata_json", "trim_json",
    "thumbnail_path", "skip_preview", "source_identity_json");
// The insert functions below pass their values in the order of these column names, so a reordering
// here must be matched there.
constexpr auto kPresets = make_table("presets", "id", "name", "is_builtin", "payload_json", "created_at");
constexpr auto kJobs = make_table("jobs", "id", "video_id", "preset_snapshot", "output_path", "status", "created_at",
    "started_at", "finished_at", "progress_json", "preview_json", "error");
constexpr auto kSettings = make_table("settings", "key", "value");

// "'queued','approved'"
std::string status_texts(model::JobStatusSet statuses)
{
    // For an empty set the result is empty.
    std::string out;
    statuses.for_each([&](model::JobStatus s) {
        if (!out.empty())
            out += ',';
        out += '\'';
        out += model::job_status_text(s);
        out += '\'';
    });
    return out;
}

// The condition of a conditional move: the statuses it accepts, or the statuses outside them when those are
// fewer. The shorter form is the one these statements have always had; with it, the writes that end a job also
// reach a row whose status text no release of this program wrote.
std::string status_guard(model::JobStatusSet accepted)
{
    const model::JobStatusSet others = accepted.complement();
    // With, say, eight statuses of which six are accepted, the guard becomes NOT IN over two. A
    // status text outside all eight then also matches. On a tie the IN form is used.
    if (others.size() < accepted.size())
        return "status NOT IN (" + status_texts(others) + ")";
    return "status IN (" + status_texts(accepted) + ")";
}

// --- row mappings ----------------------------------------------------------------------------------------

using VideoRow = NamedRow<kVideos.columns.size()>;
using PresetRow = NamedRow<kPresets.columns.size()>;
using JobRow = NamedRow<kJobs.columns.size()>;
using SettingsRow = NamedRow<kSettings.columns.size()>;

Result<Video> map_video_row(const VideoRow& row)
{
    // Every column is read as text first and decoded afterwards, and any failure returns its error
    // for the whole row.
    REELMINT_TRY(id_text, required_text(row, kVideos["id"]));
    REELMINT_TRY(source_path, required_text(row, kVideos["source_path"]));
    REELMINT_TRY(filename, required_text(row, kVideos["filename"]));
    REELMINT_TRY(added_text, required_text(row, kVideos["added_at"]));
    REELMINT_TRY(metadata_text, optional_text(row, kVideos["metadata_json"]));
    REELMINT_TRY(trim_text, optional_text(row, kVideos["trim_json"]));
    REELMINT_TRY(thumbnail_path, optional_text(row, kVideos["thumbnail_path"]));
    // The flag is read without a Result, so this column cannot fail the row.
    const bool skip_preview = lenient_flag(row[kVideos["skip_preview"]]);
    REELMINT_TRY(identity_text, optional_text(row, kVideos["source_identity_json"]));

    REELMINT_TRY(id, decode_uuid(id_text));
    REELMINT_TRY(added_at, decode_time(added_text));
    REELMINT_TRY(metadata, decode_optional_json<model::VideoMetadata>(metadata_text, [](std::string_view t) {
        return model::read_video_metadata(t);
    }));
    REELMINT_TRY(trim, decode_optional_json<model::TrimRange>(trim_text, [](std::string_view t) {
        return model::read_trim_range(t);
    }));
    REELMINT_TRY(identity, decode_optional_json<SourceIdentity>(identity_text, [](std::string_view t) {
        return read_source_identity(t);
    }));

    // An absent thumbnail_path stays absent in the model rather than becoming empty text.
    return Video {
        .id = id,
        .source_path = std::string(source_path),
        .filename = std::string(filename),
        .added_at = added_at,
        .metadata = std::move(metadata),
        .trim = trim,
        .thumbnail_path = owned(thumbnail_path),
        .skip_preview = skip_preview,
        .source_identity = std::move(identity),
    };
}

// Jobs made from one preset hold the same snapshot text, and finished jobs the same progress text. Decoding is a
// pure function of the text, so a list decodes a text that repeats the previous row's only once.
class JobTextDecoder {
public:
    // The column's text as required_text gives it; a text equal to the last one decoded was checked then.
    Result<std::string_view> preset_text(const JobRow& row, ColumnId column) const
    {
        // The text check is skipped when the bytes equal the last text that decoded successfully,
        // since that text passed required_text then.
        return known_or_checked(row[column], column.name, m_preset_text, m_preset.has_value());
    }
    Result<std::string_view> progress_text(const JobRow& row, ColumnId column) const
    {
        return known_or_checked(row[column], column.name, m_progress_text, m_progress.has_value());
    }
    Result<EncodingPreset> preset(std::string_view text)
    {
        return remembered(text, m_preset_text, m_preset,
            [](std::string_view t) { return decode_json(model::read_encoding_preset(t)); });
    }
    Result<model::JobProgress> progress(std::string_view text)
    {
        return remembered(text, m_progress_text, m_progress,
            [](std::string_view t) { return decode_json(model::read_job_progress(t)); });
    }

private:
    static Result<std::string_view> known_or_checked(
        const ColumnView& value, std::string_view column, const std::string& last_text, bool have_last)
    {
        // The type test keeps a NULL or a blob from matching a remembered text.
        if (have_last && value.type == SQLITE_TEXT && value.bytes == last_text)
            return value.bytes;
        return required_text(value, column);
    }

    template <typename T, typename Decode>
    static Result<T> remembered(std::string_view text, std::string& last_text, std::optional<T>& last, Decode decode)
    {
        // A hit returns a copy of the remembered value without decoding again.
        if (last && text == last_text)
            return *last;
        auto decoded = decode(text);
        // Only successful decodes are remembered, so a bad text fails again on every row that
        // carries it.
        if (decoded) {
            last_text.assign(text);
            last = *decoded;
        }
        return decoded;
    }

    std::string m_preset_text;
    std::optional<EncodingPreset> m_preset;
    std::string m_progress_text;
    std::optional<model::JobProgress> m_progress;
};

Result<Job> map_job_row(const JobRow& row, JobTextDecoder& decoder)
{
    REELMINT_TRY(id_text, required_text(row, kJobs["id"]));
    REELMINT_TRY(video_id_text, required_text(row, kJobs["video_id"]));
    REELMINT_TRY(preset_text, decoder.preset_text(row, kJobs["preset_snapshot"]));
    REELMINT_TRY(output_path, required_text(row, kJobs["output_path"]));
    REELMINT_TRY(status_text, required_text(row, kJobs["status"]));
    REELMINT_TRY(created_text, required_text(row, kJobs["created_at"]));
    REELMINT_TRY(started_text, optional_text(row, kJobs["started_at"]));
    REELMINT_TRY(finished_text, optional_text(row, kJobs["finished_at"]));
    REELMINT_TRY(progress_text, decoder.progress_text(row, kJobs["progress_json"]));
    REELMINT_TRY(preview_text, optional_text(row, kJobs["preview_json"]));
    REELMINT_TRY(error, optional_text(row, kJobs["error"]));

    REELMINT_TRY(id, decode_uuid(id_text));
    REELMINT_TRY(video_id, decode_uuid(video_id_text));
    REELMINT_TRY(preset, decoder.preset(preset_text));
    // An unknown status text fails the row with an internal error that quotes the text.
    const auto status = model::parse_job_status(status_text);
    if (!status)
        return Unexpected(internal("invalid job status in db: " + std::string(status_text)));
    REELMINT_TRY(created_at, decode_time(created_text));
    REELMINT_TRY(started_at, decode_optional_time(started_text));
    REELMINT_TRY(finished_at, decode_optional_time(finished_text));
    REELMINT_TRY(progress, decoder.progress(progress_text));
    REELMINT_TRY(preview, decode_optional_json<model::PreviewState>(preview_text, [](std::string_view t) {
        return model::read_preview_state(t);
    }));

    return Job {
        .id = id,
        .video_id = video_id,
        .preset_snapshot = std::move(preset),
        .output_path = std::string(output_path),
        .status = *status,
        .created_at = created_at,
        .started_at = started_at,
        .finished_at = finished_at,
        .progress = progress,
        .preview = std::move(preview),
        .error = owned(error),
    };
}

Result<EncodingPreset> map_preset_row(const PresetRow& row)
{
    REELMINT_TRY(payload, required_text(row, kPresets["payload_json"]));
    // Only the payload is decoded; the whole preset lives in payload_json.
    return decode_json(model::read_encoding_preset(payload));
}

// Maps job rows, one decoder for the whole list.
auto job_mapper()
{
    // Each call makes a fresh decoder that lives inside this mutable lambda, so the cache lasts
    // for one query and never crosses calls.
    return [decoder = JobTextDecoder()](const JobRow& row) mutable { return map_job_row(row, decoder); };
}

// Every job, newest first: the statement of fetch_jobs and visit_jobs.
const std::string& all_jobs_sql()
{
    // Built on first use and shared by fetch_jobs and visit_jobs.
    static const std::string sql = kJobs.select("ORDER BY created_at DESC");
    return sql;
}

} // namespace

// --- videos ----------------------------------------------------------------------------------------------------

Result<void> insert_video(ConnectionRef conn, const Video& video)
{
    static const std::string sql = kVideos.insert();
    // The values follow the kVideos column order, with empty optionals stored as NULL through
    // json_or_null.
    return execute(conn, sql, video.id.to_string(), video.source_path, video.filename, video.added_at.to_db_text(),
        json_or_null(video.metadata, [](const auto& m) { return model::write_video_metadata(m); }),
        json_or_null(video.trim, [](const auto& t) { return model::write_trim_range(t); }), video.thumbnail_path,
        flag(video.skip_preview),
        json_or_null(video.source_identity, [](const auto& i) { return write_source_identity(i); }));
}

Result<void> update_video_skip_preview(ConnectionRef conn, const Uuid& id, bool skip_preview)
{
    // An id that matches no row changes nothing and is not reported as an error.
    return execute(conn, "UPDATE videos SET skip_preview = ?1 WHERE id = ?2", flag(skip_preview), id.to_string());
}

Result<void> update_video_metadata(ConnectionRef conn, const Uuid& id, const model::VideoMetadata& metadata)
{
    return execute(conn, "UPDATE videos SET metadata_json = ?1 WHERE id = ?2", model::write_video_metadata(metadata),
        id.to_string());
}

Result<void> update_video_source(ConnectionRef conn, const Uuid& id, const model::VideoMetadata& metadata,
    const std::optional<SourceIdentity>& identity)
{
    return execute(conn, "UPDATE videos SET metadata_json = ?1, source_identity_json = ?2 WHERE id = ?3",
        model::write_video_metadata(metadata),
        json_or_null(identity, [](const auto& i) { return write_source_identity(i); }), id.to_string());
}

Result<void> update_video_source_identity(ConnectionRef conn, const Uuid& id, const SourceIdentity& identity)
{
    return execute(conn, "UPDATE videos SET source_identity_json = ?1 WHERE id = ?2", write_source_identity(identity),
        id.to_string());
}

Result<void> update_video_thumbnail(ConnectionRef conn, const Uuid& id, std::string_view thumbnail_path)
{
    return execute(conn, "UPDATE videos SET thumbnail_path = ?1 WHERE id = ?2", thumbnail_path, id.to_string());
}

Result<void> update_video_trim(ConnectionRef conn, const Uuid& id, const std::optional<model::TrimRange>& trim)
{
    return execute(conn, "UPDATE videos SET trim_json = ?1 WHERE id = ?2",
        json_or_null(trim, [](const auto& t) { return model::write_trim_range(t); }), id.to_string());
}

Result<void> delete_video(ConnectionRef conn, const Uuid& id)
{
    // Deleting a missing id is likewise not an error.
    return execute(conn, "DELETE FROM videos WHERE id = ?1", id.to_string());
}

Result<std::optional<Video>> fetch_video(ConnectionRef conn, const Uuid& id)
{
    static const std::string sql = kVideos.select("WHERE id = ?1");
    // The result is empty when no row has this id.
    return query<std::optional<Video>>(conn, kVideos, map_video_row, sql, id.to_string());
}

Result<std::vector<Video>> fetch_videos(ConnectionRef conn)
{
    static const std::string sql = kVideos.select("ORDER BY added_at ASC");
    return query<std::vector<Video>>(conn, kVideos, map_video_row, sql);
}

// --- presets ---------------------------------------------------------------------------------------------------

Result<void> upsert_preset(ConnectionRef conn, const EncodingPreset& preset)
{
    // On a conflict only name and payload_json change; is_builtin and created_at keep the values
    // from the first insert.
    static const std::string sql = kPresets.insert()
        + " ON CONFLICT(id) DO UPDATE SET name = excluded.name, payload_json = excluded.payload_json";
    return execute(conn, sql, preset.id.to_string(), preset.name, flag(preset.is_builtin),
        model::write_encoding_preset(preset), Timestamp::now().to_db_text());
}

Result<std::optional<EncodingPreset>> fetch_preset(ConnectionRef conn, const Uuid& id)
{
    return query<std::optional<EncodingPreset>>(
        conn, kPresets, map_preset_row, "SELECT payload_json FROM presets WHERE id = ?1", id.to_string());
}

Result<std::vector<EncodingPreset>> fetch_presets(ConnectionRef conn)
{
    // Built-in presets come first, and each group is ordered by name.
    return query<std::vector<EncodingPreset>>(
        conn, kPresets, map_preset_row, "SELECT payload_json FROM presets ORDER BY is_builtin DESC, name ASC");
}

Result<void> delete_preset_row(ConnectionRef conn, const Uuid& id)
{
    return execute(conn, "DELETE FROM presets WHERE id = ?1", id.to_string());
}

// --- jobs ------------------------------------------------------------------------------------------------------

Result<void> insert_job(ConnectionRef conn, const Job& job)
{
    static const std::string sql = kJobs.insert();
    // The values follow the kJobs column order; unset times are passed through db_time.
    return execute(conn, sql, job.id.to_string(), job.video_id.to_string(),
        model::write_encoding_preset(job.preset_snapshot), job.output_path, model::job_status_text(job.status),
        job.created_at.to_db_text(), db_time(job.started_at), db_time(job.finished_at),
        model::write_job_progress(job.progress),
        json_or_null(job.preview, [](const auto& p) { return model::write_preview_state(p); }), job.error);
}

Result<void> update_job_status(ConnectionRef conn, const Uuid& id, model::JobStatus status,
    const std::optional<Timestamp>& started_at, const std::optional<Timestamp>& finished_at,
    const std::optional<std::string>& error)
{
    // A missing optional binds NULL, and COALESCE then keeps the stored value. So this call can
    // set started_at, finished_at or error but never clear them: passing no error leaves an
    // earlier error in place.
    return execute(conn,
        "UPDATE jobs SET status = ?1, started_at = COALESCE(?2, started_at), finished_at = COALESCE(?3, "
        "finished_at), error = COALESCE(?4, error) WHERE id = ?5",
        model::job_status_text(status), db_time(started_at), db_time(finished_at), error, id.to_string());
}

Result<bool> cancel_unfinished_job(
    ConnectionRef conn, const Uuid& id, const Timestamp& finished_at, std::string_view error)
{
    // The guard admits only the statuses that model::movable_by allows a cancel from. The bool
    // from execute_changing tells the caller whether the guarded update changed a row, which is
    // false for a missing id or a status outside the guard.
    static const std::string sql
        = "UPDATE jobs SET status = 'cancelled', finished_at = ?1, error = ?2 WHERE id = ?3 AND "
        + status_guard(model::movable_by(model::JobMover::Cancel));
    return execute_changing(conn, sql, finished_at.to_db_text(), error, id.to_string());
}

Result<bool> finish_unfinished_job(ConnectionRef conn, const Uuid& id, model::JobStatus status,
    const Timestamp& finished_at, const std::optional<std::string>& error)
{
    static const std::string sql
        = "UPDATE jobs SET status = ?1, finished_at = ?2, error = COALESCE(?3, error) WHERE id = ?4 AND "
        + status_guard(model::movable_by(model::JobMover::Worker));
    return execute_changing(conn, sql, model::job_status_text(status), finished_at.to_db_text(), error, id.to_string());
}

Result<bool> start_dispatched_job(ConnectionRef conn, const Uuid& id, const Timestamp& started_at)
{
    static const std::string sql = "UPDATE jobs SET status = 'running', started_at = ?1 WHERE id = ?2 AND "
        + status_guard(model::movable_by(model::JobMover::Dispatch));
    // The guard makes a second dispatch of the same job change nothing, since running is then
    // checked against the accepted statuses.
    return execute_changing(conn, sql, started_at.to_db_text(), id.to_string());
}

Result<bool> approve_waiting_job(ConnectionRef conn, const Uuid& id)
{
    static const std::string sql = "UPDATE jobs SET status = 'approved' WHERE id = ?1 AND "
        + status_guard(model::movable_by(model::JobMover::Approve));
    return execute_changing(conn, sql, id.to_string());
}

Result<bool> requeue_finished_job(
    ConnectionRef conn, const Uuid& id, const Timestamp& started_at, std::string_view output_path)
{
    // The parameters are numbered, so binding follows the numbers and not their order in the text:
    // started_at is ?1, the id is ?2 and output_path is ?3. The error is reset to empty text, not
    // NULL.
    static const std::string sql
        = "UPDATE jobs SET status = 'queued', started_at = ?1, error = '', output_path = ?3 WHERE id = ?2 AND "
        + status_guard(model::movable_by(model::JobMover::Requeue));
    return execute_changing(conn, sql, started_at.to_db_text(), id.to_string(), output_path);
}

Result<void> update_job_output_path(ConnectionRef conn, const Uuid& id, std::string_view output_path)
{
    return execute(conn, "UPDATE jobs SET output_path = ?1 WHERE id = ?2", output_path, id.to_string());
}

Result<void> update_job_progress(ConnectionRef conn, const Uuid& id, const model::JobProgress& progress)
{
    // Only the progress column changes; the status guard is not applied here.
    return execute(
        conn, "UPDATE jobs SET progress_json = ?1 WHERE id = ?2", model::write_job_progress(progress), id.to_string());
}

Result<void> delete_job_row(ConnectionRef conn, const Uuid& id)
{
    return execute(conn, "DELETE FROM jobs WHERE id = ?1", id.to_string());
}

Result<std::optional<Job>> fetch_job(ConnectionRef conn, const Uuid& id)
{
    static const std::string sql = kJobs.select("WHERE id = ?1");
    return query<std::optional<Job>>(conn, kJobs, job_mapper(), sql, id.to_string());
}

Result<std::vector<Job>> fetch_jobs(ConnectionRef conn)
{
    return query<std::vector<Job>>(conn, kJobs, job_mapper(), all_jobs_sql());
}

Result<void> visit_jobs(ConnectionRef conn, const std::function<void(const Job&)>& visit)
{
    // Rows are mapped and visited one at a time without building a list, and the first row that
    // fails to map ends the walk with its error.
    return for_each_row(
        conn, kJobs,
        [map = job_mapper(), &visit](const JobRow& row) mutable -> Result<void> {
            REELMINT_TRY(job, map(row));
            visit(job);
            return {};
        },
        all_jobs_sql());
}

Result<std::vector<Job>> fetch_active_jobs(ConnectionRef conn)
{
    // Named as a list, not as what it leaves out: a status text this program does not know is not active.
    static const std::string sql
        = kJobs.select("WHERE status IN (" + status_texts(model::kUnfinishedStatuses) + ") ORDER BY created_at ASC");
    return query<std::vector<Job>>(conn, kJobs, job_mapper(), sql);
}

// --- settings --------------------------------------------------------------------------------------------------

Result<model::AppSettings> load_settings(ConnectionRef conn)
{
    // The result is empty when the settings key has never been stored.
    REELMINT_TRY(stored,
        query<std::optional<std::string>>(
            conn, kSettings,
            [](const SettingsRow& row) -> Result<std::string> {
                REELMINT_TRY(text, required_text(row, kSettings["value"]));
                return std::string(text);
            },
            "SELECT value FROM settings WHERE key = ?1", kSettingsKey));
    if (!stored)
        return model::AppSettings {};
    // A stored text that no longer decodes is left as it is; the next store replaces it.
    return model::read_app_settings(*stored).value_or(model::AppSettings {});
}

Result<void> store_settings(ConnectionRef conn, const model::AppSettings& settings)
{
    // Insert or replace under the single settings key.
    static const std::string sql = kSettings.insert() + " ON CONFLICT(key) DO UPDATE SET value = excluded.value";
    return execute(conn, sql, kSettingsKey, model::app_settings_to_json(settings));
}

} // namespace reelmint::db
