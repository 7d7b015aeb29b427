#pragma once
// Reads the archiver's technical listing ("l -slt") of an archive.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct listing_entry {
  std::string path;
  bool folder = false;
  bool link = false;  // a symbolic link stored as such
  std::optional<std::uint64_t> size;
  std::string crc;       // upper-case hex, empty for folders and empty files
  std::string modified;  // as the archiver prints it, in local time; empty when not stored
  std::string created;
  std::string accessed;
  std::string attributes;  // e.g. "A -rw-r--r--"
  // The Windows attribute letters ("RD", "A"; empty for a zip made on Unix), when the
  // listing has attributes at all.
  std::optional<std::string> windows_letters;
  // The Unix mode with its type and its set-user-ID, set-group-ID and sticky bits
  // (0100644, 041777), from the attributes or a tar's "Mode".
  std::optional<std::uint32_t> mode;
  std::optional<std::string> link_target;     // where the listing names it (a tar's "Symbolic Link")
  std::map<std::string, std::string> fields;  // every "Key = Value" of the entry
};

// The Unix type bits of a mode.
inline constexpr std::uint32_t mode_type_mask = 0170000;
inline constexpr std::uint32_t mode_folder = 0040000;
inline constexpr std::uint32_t mode_link = 0120000;
inline constexpr std::uint32_t mode_file = 0100000;

// A mode as 7-Zip prints it ("drwxr-sr-t"), or nothing for any other text.
std::optional<std::uint32_t> parse_mode_text(std::string_view text);
// The letters 7-Zip writes for an entry it adds from a Unix file system: "D" for a folder,
// "A" for anything else, "R" in front when no one may write it.
std::string letters_from_mode(std::uint32_t mode);

// The Windows attribute bits (FILE_ATTRIBUTE_...) of the letters 7-Zip prints, "RHS8DAdNTsLCOIE"
// for the bits from 0x1 up; nothing for a letter not among them. Only these bits are
// printed as letters (see windows_letter_bits).
std::optional<std::uint32_t> windows_attribute_bits(std::string_view letters);
inline constexpr std::uint32_t windows_letter_bits = 0x7FFF;

// The entries of the listing, in its order. Lines before the "----------" separator
// describe the archive itself and are skipped.
std::vector<listing_entry> parse_technical_listing(std::string_view text);

// The folders of a plain listing ("l -ba"): each line the date and time (19 characters, blank
// when not stored), the attribute column ("D...." for a folder), the two sizes and the name
// from the 54th character on.
std::set<std::string> parse_plain_listing_folders(std::string_view text);
// Whether the technical listing leaves an entry's type untold: no "Folder" field and no
// attributes (a 7z archive stored with "-mtr=off").
bool lacks_types(const std::vector<listing_entry>& entries);

// A path as 7-Zip prints it, with "/" between its parts: 7-Zip for Windows prints "\",
// which no Windows name holds, so the two are the same there.
std::string listed_path(std::string_view printed);
// The format the archiver opened the archive as ("7z", "zip", "gzip", ...): the "Type" of
// the lines before the separator; empty when there is none.
std::string parse_archive_type(std::string_view text);

// The size of the whole set of volumes an archive is the first of ("Total Physical Size" of
// a split archive, "x.7z.001" with its ".002" ...); nothing for an archive of one file.
std::optional<std::uint64_t> parse_volumes_size(std::string_view text);

// The Method text of every entry that has one.
std::vector<std::string> method_texts(const std::vector<listing_entry>& entries);

}  // namespace qm
