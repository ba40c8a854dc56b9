/*
 * Helpers shared by the database tests. TempDir creates a unique folder and removes it with
 * everything inside when the object is destroyed. RawDb opens an existing file on its own
 * connection and runs SQL through the SQLite C API, turning failures into test failures. The
 * sample_video and sample_job helpers build minimal records with random ids, and a job points at
 * the video it was built from.
 */
#pragma once

// Shared test helpers: a temporary folder per test, direct SQLite access that bypasses the code under test
// (to plant or inspect rows), and sample records.

#include "core/time.hpp"
#include "core/uuid.hpp"
#include "db/builtin_presets.hpp"
#include "model/job.hpp"
#include "model/video.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reelmint::test {

class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the trailing XXXXXX in the buffer, so after the call pattern holds the
        // name of the folder it created.
        std::string pattern = (std::filesystem::temp_directory_path() / "reelmint-db-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    // Copying is blocked so that only one object removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_path, ec);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A plain connection of the test's own, outside the pool (foreign keys off, so bad rows can be planted).
class RawDb {
public:
    explicit RawDb(const std::filesystem::path& file)
    {
        sqlite3* raw = nullptr;
        // Without SQLITE_OPEN_CREATE the file must already exist, so RawDb only sees files that
        // the code under test has made.
        const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        // The handle is taken into ownership before rc is checked, so it is closed even when the
        // open fails.
        m_db.reset(raw);
        if (rc != SQLITE_OK)
            throw std::runtime_error("cannot open test database");
        // Waits up to 5000 ms on locks held by pool connections, and does not fail at once.
        sqlite3_busy_timeout(raw, 5000);
    }

    void exec(const std::string& sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message != nullptr ? message : "?";
            sqlite3_free(message);
            // FAIL() only returns from this void function, so the calling test keeps running and
            // sees the failure afterwards.
            FAIL() << "SQL failed: " << text << "\n" << sql;
        }
    }

    // Every value of the first column, as text (NULL as "<null>").
    std::vector<std::string> column(const std::string& sql)
    {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(m_db.get()) << "\n" << sql;
            return out;
        }
        // Only the first column of each row is read.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            // The byte count gives the exact length, so embedded NUL bytes are kept.
            out.emplace_back(text != nullptr
                    ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)))
                    : std::string("<null>"));
        }
        sqlite3_finalize(stmt);
        return out;
    }

    std::string scalar(const std::string& sql)
    {
        auto values = column(sql);
        // No row at all is told apart from a NULL value, which column returns as <null>.
        return values.empty() ? std::string("<no row>") : values.front();
    }

private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    // Closes the handle through sqlite3_close_v2 when the RawDb is destroyed.
    std::unique_ptr<sqlite3, Closer> m_db;
};

inline Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0)
{
    return Timestamp { seconds, nanos };
}

inline model::Video sample_video(std::string filename, Timestamp added_at)
{
    // Designated initializers are evaluated in declaration order, so source_path copies filename
    // before .filename moves it.
    return model::Video {
        .id = Uuid::random(),
        .source_path = "/media/in/" + filename,
        .filename = std::move(filename),
        .added_at = added_at,
        .metadata = std::nullopt,
        .trim = std::nullopt,
        .thumbnail_path = std::nullopt,
        .skip_preview = false,
        .source_identity = std::nullopt,
    };
}

inline model::Job sample_job(const model::Video& video, Timestamp created_at, model::JobStatus status)
{
    // Every sample job snapshots the first built-in preset and writes under /media/out/ with the
    // video's file name.
    return model::Job {
        .id = Uuid::random(),
        .video_id = video.id,
        .preset_snapshot = db::BUILTIN_PRESETS[0],
        .output_path = "/media/out/" + video.filename,
        .status = status,
        .created_at = created_at,
        .started_at = std::nullopt,
        .finished_at = std::nullopt,
        .progress = model::JobProgress {},
        .preview = std::nullopt,
        .error = std::nullopt,
    };
}

} // namespace reelmint::test
