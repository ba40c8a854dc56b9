#pragma once

// Why a start failed, told to the person who started the program: which file or folder, that the program left it
// as it was, and what to do about it. A desktop shows no standard error, so these texts are all they get.

#include "core/error.hpp"

#include <filesystem>
#include <string>

namespace reelmint::app {

enum class StartProblem {
    DataFolder, // the data folder cannot be made, locked or written
    DamagedDatabase, // the database file cannot be read as one
    NewerDatabase, // the database was migrated by a newer program
    Database, // the database cannot be opened or written for another reason (a full disk, no permission)
    Other,
};

struct StartFailure {
    StartProblem problem = StartProblem::Other;
    std::filesystem::path path; // the folder or file concerned
    std::string detail; // the failure's own message, after "setup: " in the log
};

// The problem a failure of the database (opening, migrating, reading or writing it) stands for.
[[nodiscard]] StartProblem database_problem(const AppError& error);

// The dialog's text: what happened to which file, that it was left as it was, what to do, and the failure's own
// message at the end for a report.
[[nodiscard]] std::string explain_start_failure(const StartFailure& failure);

} // namespace reelmint::app
