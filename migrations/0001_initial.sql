-- Reelmint initial schema.
-- Every *_json column (and settings.value) holds compact JSON text of the record it names.
-- The foreign_keys and journal_mode pragmas are applied on each connection, not here: every migration
-- runs inside a transaction, and the journal mode cannot be switched inside one.

CREATE TABLE IF NOT EXISTS videos (
    id TEXT PRIMARY KEY NOT NULL,
    source_path TEXT NOT NULL,
    filename TEXT NOT NULL,
    added_at TEXT NOT NULL,
    metadata_json TEXT,
    trim_json TEXT,
    thumbnail_path TEXT
);

CREATE INDEX IF NOT EXISTS idx_videos_added_at ON videos (added_at);

CREATE TABLE IF NOT EXISTS presets (
    id TEXT PRIMARY KEY NOT NULL,
    name TEXT NOT NULL,
    is_builtin INTEGER NOT NULL DEFAULT 0,
    payload_json TEXT NOT NULL,
    created_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_presets_builtin ON presets (is_builtin);

CREATE TABLE IF NOT EXISTS jobs (
    id TEXT PRIMARY KEY NOT NULL,
    video_id TEXT NOT NULL,
    preset_snapshot TEXT NOT NULL,
    output_path TEXT NOT NULL,
    status TEXT NOT NULL,
    created_at TEXT NOT NULL,
    started_at TEXT,
    finished_at TEXT,
    progress_json TEXT NOT NULL,
    preview_json TEXT,
    error TEXT,
    FOREIGN KEY (video_id) REFERENCES videos (id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_jobs_status ON jobs (status);
CREATE INDEX IF NOT EXISTS idx_jobs_video_id ON jobs (video_id);
CREATE INDEX IF NOT EXISTS idx_jobs_created_at ON jobs (created_at);

CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY NOT NULL,
    value TEXT NOT NULL
);
