#pragma once

// The only code that runs SQL apart from the migrations: one statement per operation, converting between table
// rows and the shared records. Each operation runs on the connection it is given (a caller groups several in one
// transaction that way) or, given the pool, on whichever pooled connection is free. Outside values are always bound
// parameters. An UPDATE or DELETE of an unknown id succeeds; only the conditional job writes below report whether
// they changed a row.
//
// Failures: the SQL layer's failures (prepare, bind, run, fetch, reading a column that is not UTF-8 text,
// constraint violations) are `Database`; stored data that cannot be decoded is `Internal` "uuid: ...",
// "json: ...", "invalid job status in db: ..." or the timestamp parser's own text. The first failing column
// of a row decides; one undecodable row fails a whole list.

#include "core/error.hpp"
#include "core/time.hpp"
#include "core/uuid.hpp"
#include "db/pool.hpp"
#include "model/job.hpp"
#include "model/preset.hpp"
#include "model/settings.hpp"
#include "model/video.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelmint::db {

// Videos.
[[nodiscard]] Result<void> insert_video(ConnectionRef conn, const model::Video& video);
[[nodiscard]] Result<void> update_video_skip_preview(ConnectionRef conn, const Uuid& id, bool skip_preview);
[[nodiscard]] Result<void> update_video_metadata(
    ConnectionRef conn, const Uuid& id, const model::VideoMetadata& metadata);
// The metadata and source identity of a probe, together: what the file held and which file it was.
[[nodiscard]] Result<void> update_video_source(ConnectionRef conn, const Uuid& id, const model::VideoMetadata& metadata,
    const std::optional<SourceIdentity>& identity);
[[nodiscard]] Result<void> update_video_source_identity(
    ConnectionRef conn, const Uuid& id, const SourceIdentity& identity);
[[nodiscard]] Result<void> update_video_thumbnail(ConnectionRef conn, const Uuid& id, std::string_view thumbnail_path);
// nullopt clears the stored trim.
[[nodiscard]] Result<void> update_video_trim(
    ConnectionRef conn, const Uuid& id, const std::optional<model::TrimRange>& trim);
// The video's jobs go with it (foreign-key cascade).
[[nodiscard]] Result<void> delete_video(ConnectionRef conn, const Uuid& id);
[[nodiscard]] Result<std::optional<model::Video>> fetch_video(ConnectionRef conn, const Uuid& id);
// Oldest first.
[[nodiscard]] Result<std::vector<model::Video>> fetch_videos(ConnectionRef conn);

// Presets. A preset's id, name and built-in flag are read from its stored JSON, never from the other columns.
// Inserts a new row (is_builtin from the preset, created_at now) or rewrites only name and payload of an
// existing one, which keeps its is_builtin and created_at.
[[nodiscard]] Result<void> upsert_preset(ConnectionRef conn, const model::EncodingPreset& preset);
[[nodiscard]] Result<std::optional<model::EncodingPreset>> fetch_preset(ConnectionRef conn, const Uuid& id);
// Built-in rows first, then by name in byte order.
[[nodiscard]] Result<std::vector<model::EncodingPreset>> fetch_presets(ConnectionRef conn);
[[nodiscard]] Result<void> delete_preset_row(ConnectionRef conn, const Uuid& id);

// Jobs. Inserting a job whose video does not exist fails (`Database`).
[[nodiscard]] Result<void> insert_job(ConnectionRef conn, const model::Job& job);
// Sets the status; each of the times and the error replaces the stored value only when given (an empty error
// text is stored as given), so no caller can clear them through this.
[[nodiscard]] Result<void> update_job_status(ConnectionRef conn, const Uuid& id, model::JobStatus status,
    const std::optional<Timestamp>& started_at, const std::optional<Timestamp>& finished_at,
    const std::optional<std::string>& error);
// The conditional writes take the statuses they accept from model::kJobTransitions.
// Marks the job `cancelled` with these finished time and error, unless it is already `completed`, `failed` or
// `cancelled`: the check and the write are one statement, so a worker that finishes the job meanwhile is never
// overwritten. True when the row changed (false also for an unknown id).
[[nodiscard]] Result<bool> cancel_unfinished_job(
    ConnectionRef conn, const Uuid& id, const Timestamp& finished_at, std::string_view error);
// A worker's final write: sets `status` and the finished time, and the error when given, unless the job is already
// `completed`, `failed` or `cancelled` (a cancel that came first stays). True when the row changed.
[[nodiscard]] Result<bool> finish_unfinished_job(ConnectionRef conn, const Uuid& id, model::JobStatus status,
    const Timestamp& finished_at, const std::optional<std::string>& error);
// The conditional moves below check the job's status in the same statement as they write it, so a cancel, a
// worker or another command that changed the row after the caller looked at it is never overwritten. Each is
// true when the row changed (false also for an unknown id).
// A worker's start: `running` with this start time, only while the job is still `queued` or `approved`.
[[nodiscard]] Result<bool> start_dispatched_job(ConnectionRef conn, const Uuid& id, const Timestamp& started_at);
// `approved`, only from `queued` or `awaiting_approval`; nothing else changes.
[[nodiscard]] Result<bool> approve_waiting_job(ConnectionRef conn, const Uuid& id);
// The file a running job's output went to, when its name was taken by the time the output was whole.
[[nodiscard]] Result<void> update_job_output_path(ConnectionRef conn, const Uuid& id, std::string_view output_path);
// Back to `queued` with this start time, an empty error and this output path, only from `completed`, `failed` or
// `cancelled`; the finished time stays.
[[nodiscard]] Result<bool> requeue_finished_job(
    ConnectionRef conn, const Uuid& id, const Timestamp& started_at, std::string_view output_path);
[[nodiscard]] Result<void> update_job_progress(ConnectionRef conn, const Uuid& id, const model::JobProgress& progress);
[[nodiscard]] Result<void> delete_job_row(ConnectionRef conn, const Uuid& id);
[[nodiscard]] Result<std::optional<model::Job>> fetch_job(ConnectionRef conn, const Uuid& id);
// Newest first.
[[nodiscard]] Result<std::vector<model::Job>> fetch_jobs(ConnectionRef conn);
// The same jobs in the same order, each handed to `visit` as soon as its row is read (the job is gone after the
// call), so a long list is never held whole. A row that fails to decode ends the run with its error.
[[nodiscard]] Result<void> visit_jobs(ConnectionRef conn, const std::function<void(const model::Job&)>& visit);
// Jobs in an unfinished status (queued, approved, generating_preview, awaiting_approval, running), oldest first.
[[nodiscard]] Result<std::vector<model::Job>> fetch_active_jobs(ConnectionRef conn);

// Settings. A missing row, or a stored text that does not decode as settings, gives the default settings
// (silently; the next store replaces the row).
[[nodiscard]] Result<model::AppSettings> load_settings(ConnectionRef conn);
[[nodiscard]] Result<void> store_settings(ConnectionRef conn, const model::AppSettings& settings);

} // namespace reelmint::db
