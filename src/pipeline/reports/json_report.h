#pragma once
// The machine-readable report of one input ("/report#"): one JSON object on one line, appended
// to the named file after each input (JSON Lines), so that a run over many inputs leaves one
// file that any JSON Lines reader takes line by line. The fields: doc/manual.md.
#include <filesystem>
#include <string>

#include "sevenzip/archiver_identity.h"
#include "pipeline/reports/archive_report.h"
#include "pipeline/road/run_settings.h"

namespace qm {

// The report's version; a reader can tell a format it does not know.
inline constexpr int report_format = 1;

// The report of one input as a single line of JSON, without the line end.
std::string report_line(const archive_report& report, const run_settings& settings, const archiver_identity& archiver);

// Appends the line and a line end; false when the file cannot be written.
bool append_report_line(const std::filesystem::path& file, const std::string& line);
// Whether the report file can be opened for appending (it is created when missing), so that
// a wrong name shows before the long search rather than after it.
bool report_file_writable(const std::filesystem::path& file);

}  // namespace qm
