#pragma once

// The data folder holds every path the user converted and every thumbnail of their videos: it is this user's alone
// (XDG's rule for the folders it names). Its folders are 0700 and the files the program makes in it 0600, whatever
// the umask, and a data folder made by an older program is tightened the same way.

#include <filesystem>
#include <system_error>

namespace reelmint {

// Creates `folder` and any missing parents (the parents with the usual modes), and makes `folder` itself 0700.
[[nodiscard]] std::error_code create_private_folder(const std::filesystem::path& folder);

// Creates `file` empty with mode 0600 when nothing is there yet (a file that is there is left as it is), so that
// what opens it later (SQLite, which gives its side files the database's mode) keeps that mode.
[[nodiscard]] std::error_code create_private_file(const std::filesystem::path& file);

// Makes a file the program has written (through a tool that followed the umask) 0600. A link is left alone.
void make_private_file(const std::filesystem::path& file);

// `folder` and everything under it: folders 0700, other files 0600. Links are neither followed nor changed, and
// what cannot be changed (another user's file) is passed over.
void make_private_tree(const std::filesystem::path& folder);

} // namespace reelmint
