/*
 * Turns a failed start into a dialog's text. database_problem sorts a database error into a
 * StartProblem by the error's kind and message, and explain_start_failure picks that problem's
 * explanation, names the file or folder, and appends the failure's own detail.
 */
#include "app/start_failure.hpp"

#include "db/migrations.hpp"

#include <fmt/format.h>

namespace reelmint::app {

StartProblem database_problem(const AppError& error)
{
    // An I/O error is checked first and counts as the folder's problem, whatever the database's
    // state.
    if (error.get<err::Io>() != nullptr)
        return StartProblem::DataFolder;
    const auto* database = error.get<err::Database>();
    // An error of neither kind still gets the general database advice.
    if (database == nullptr)
        return StartProblem::Database;
    // This is checked before the damage texts, so a database left by a newer program is reported
    // as such even when its message also holds one of them.
    if (db::left_by_a_newer_program(error))
        return StartProblem::NewerDatabase;
    // SQLite's texts for a file that is not a database or whose pages do not hold together, and the migration
    // bookkeeping found broken or changed.
    for (const std::string_view damaged :
        { "database disk image is malformed", "file is not a database", "is partially applied", "has been modified" })
        if (database->text.find(damaged) != std::string::npos)
            return StartProblem::DamagedDatabase;
    // Any other database error, such as a full disk or a missing permission, gets the general
    // advice.
    return StartProblem::Database;
}

std::string explain_start_failure(const StartFailure& failure)
{
    // The path is converted once; four of the five cases name it.
    const std::string path = failure.path.string();
    std::string text;
    switch (failure.problem) {
    case StartProblem::DataFolder:
        text = fmt::format("Reelmint cannot use its data folder {}. Nothing in it was deleted or overwritten.\n\n"
                           "Check that the folder is yours and can be written, and that its disk is not full or "
                           "read-only, then start Reelmint again.",
            path);
        break;
    case StartProblem::DamagedDatabase:
        text = fmt::format("The database {} is damaged: Reelmint cannot read it. Reelmint left the file untouched.\n\n"
                           "To start again with an empty list, move that file (with any files beside it whose names "
                           "begin the same) to another folder, then start Reelmint. Your videos and converted files "
                           "are not in it and are not affected.",
            path);
        break;
    case StartProblem::NewerDatabase:
        text = fmt::format("The database {} was made by a newer version of Reelmint, which this version cannot use. "
                           "Reelmint left the file untouched.\n\n"
                           "Install the newer version again to go on with it, or move that file to another folder to "
                           "start this version with an empty list.",
            path);
        break;
    case StartProblem::Database:
        text = fmt::format("Reelmint could not open its database {}. Reelmint left the file as it was.\n\n"
                           "Check that its disk is not full or read-only and that the file and its folder can be "
                           "written by you, then start Reelmint again.",
            path);
        break;
    case StartProblem::Other:
        text = "Reelmint could not start.";
        break;
    }
    // The failure's own message always ends the text: for a detail of "disk full", Other gives
    // "Reelmint could not start.\n\nDetails: setup: disk full".
    return fmt::format("{}\n\nDetails: setup: {}", text, failure.detail);
}

} // namespace reelmint::app
