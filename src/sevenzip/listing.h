#pragma once
// Reads the archiver's technical listing ("l -slt") of an archive.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct listing_entry {
  std::string path;
  bool folder = false;
  bool link = false;  // a symbolic link stored as such
  std::optional<std::uint64_t> size;
  std::string crc;                            // upper-case hex, empty for folders and empty files
  std::string modified;                       // as the archiver prints it
  std::string attributes;                     // e.g. "A -rw-r--r--"
  std::map<std::string, std::string> fields;  // every "Key = Value" of the entry
};

// The entries of the listing, in its order. Lines before the "----------" separator
// describe the archive itself and are skipped.
std::vector<listing_entry> parse_technical_listing(std::string_view text);

// A path as 7-Zip prints it, with "/" between its parts: 7-Zip for Windows prints "\",
// which no Windows name holds, so the two are the same there.
std::string listed_path(std::string_view printed);
// The format the archiver opened the archive as ("7z", "zip", "gzip", ...): the "Type" of
// the lines before the separator; empty when there is none.
std::string parse_archive_type(std::string_view text);

// The Method text of every entry that has one.
std::vector<std::string> method_texts(const std::vector<listing_entry>& entries);

}  // namespace qm
