#pragma once
// Which 7-Zip a run works with, read once from the archiver's own banner: shown to the
// user, so that a log tells which 7-Zip made the decisions, and consulted where versions
// behave differently.
#include <optional>
#include <string>
#include <string_view>

#include "platform/runner.h"

namespace qm {

struct archiver_version {
  int major = 0;
  int minor = 0;
  // p7zip, the POSIX port that older distributions ship as 7z/7za (up to 16.02).
  bool p7zip = false;
  std::string text() const;  // "16.02"
};

// The version in a 7-Zip banner ("7-Zip (z) 26.02 (x64) : Copyright ...", "7-Zip (a) [64]
// 16.02 : ...", "7-Zip 26.03 (x64) : ..."); nothing when the output holds no such line.
std::optional<archiver_version> parse_archiver_banner(std::string_view output);

// The oldest 7-Zip whose switches and behaviour the program has been checked against.
inline constexpr archiver_version oldest_supported{16, 2, false};

struct archiver_identity {
  std::string program;   // as the runs name it
  std::string location;  // where it was found, for the report
  archiver_version version;

  // p7zip stores a symbolic link that its command line or a list file names as a regular
  // file holding the link's target text; only links it finds in a folder stay links.
  bool keeps_named_links() const { return !version.p7zip; }
  // p7zip reads and sets file times to the whole second.
  bool keeps_fractional_times() const { return !version.p7zip; }
  // From 25.01 on 7-Zip refuses to extract a link it cannot prove harmless (one to ".", one
  // that climbs out of its folder and back in) unless "-snld20" lets it.
  bool takes_snld20() const {
    return !version.p7zip && (version.major > 25 || (version.major == 25 && version.minor >= 1));
  }
  // "-myv" (the release whose methods the automatic filters keep to) came with 7-Zip 24.05.
  bool takes_myv() const {
    return !version.p7zip && (version.major > 24 || (version.major == 24 && version.minor >= 5));
  }
};

// Runs `program` once without arguments and reads its banner. Throws fatal_error with a
// message for the user when it cannot be started, is not a 7-Zip, or is older than
// oldest_supported.
archiver_identity identify_archiver(runner& run, const std::string& program);

// What a record of a search made with this 7-Zip must name to be trusted: the release and
// whether it is p7zip ("7-Zip 26.02", "p7zip 16.02"); not where it was found.
std::string archiver_key(const archiver_identity& archiver);

// "Archiver: 7-Zip 26.02 (/usr/bin/7zz)\n".
std::string archiver_line(const archiver_identity& archiver);
// "Warning: ..." lines for what this 7-Zip cannot keep; empty when there is nothing.
std::string archiver_warnings(const archiver_identity& archiver);


}  // namespace qm
