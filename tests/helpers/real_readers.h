#pragma once
// The real readers the tests extract results with, by the name "/compat#" takes each reader by:
// "1602" and "jbinding" (7-Zip 16.02's 7za, fetched), "libarchive" (bsdtar 3.6), "unar" (The
// Unarchiver's command line) and "py7zr0.11" (Debian's python3-py7zr). Linux programs.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/programs.h"

namespace qm::testing {

// The /compat# names of the readers this machine can run, every one the tests know when all
// are installed.
const std::vector<std::string>& real_reader_names();
// Why this machine cannot run the reader ("no unar (package unar)"), or nothing.
std::optional<std::string> missing_real_reader(std::string_view name);
// Extracts the archive into `folder` with the reader; a reader that hangs is stopped.
program_output extract_with_real_reader(std::string_view name, const std::filesystem::path& archive,
                                        const std::filesystem::path& folder);

}  // namespace qm::testing
