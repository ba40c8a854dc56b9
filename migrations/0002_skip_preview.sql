-- Adds per-video preference: skip the 5-second preview step on single-video Convert.
ALTER TABLE videos ADD COLUMN skip_preview INTEGER NOT NULL DEFAULT 0;
