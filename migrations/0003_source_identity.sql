-- Adds what the source file was when the video was added (or its details were last read): its path with every
-- link resolved, device and inode, size and modification time, as JSON. A file put in its place later is told
-- apart by it, also after a restart. NULL for a video stored before: it is recorded at the next start.
ALTER TABLE videos ADD COLUMN source_identity_json TEXT;
