#pragma once
// File operations every trial needs. Sizes are 64-bit throughout.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace qm {

// Length of a file in bytes, or nothing when it cannot be opened. A symbolic link is never
// followed: its length is that of its target's name, the data an archive stores for it (a
// link to nothing, or to a folder, is measured as any other).
std::optional<std::uint64_t> try_measure_size(const std::filesystem::path& path);
// Length of the file a path names, a link followed, read from its status without opening
// it (a pipe named by mistake would block the opening); nothing when it cannot be read.
std::optional<std::uint64_t> status_size(const std::filesystem::path& path);
// Length of a file in bytes; ends the program with the size failure when it cannot be opened.
std::uint64_t measure_size(const std::filesystem::path& path);
// Removes a file if it is there; a folder or a missing file is left alone.
void remove_file(const std::filesystem::path& path);
// Renames, replacing a file or link that bears the destination name; a missing source fails.
bool rename_replacing(const std::filesystem::path& source, const std::filesystem::path& destination);
// Removes a file, a link or a whole folder tree, read-only folders in it too (an archive's
// own modes are given to the files extracted from it); never follows a link. False with
// `error` set when something stayed.
bool remove_tree(const std::filesystem::path& path, std::error_code& error);
bool is_folder(const std::filesystem::path& path);  // never follows a symbolic link
bool exists_no_follow(const std::filesystem::path& path);

}  // namespace qm
