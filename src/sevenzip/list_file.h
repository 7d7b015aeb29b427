#pragma once
// The list files 7-Zip reads names from ("@<list>", with -scsUTF-8): one name a line, as the
// archiver reads it back. The writer and the reader of the program's own lists.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// Whether the archiver can read the name back from a list file: it splits lines at CR and
// LF and refuses text that is not UTF-8.
bool fits_list_file(const std::string& item);
// Throws archive_error, naming the item, when it does not fit a list file.
void require_listable(const std::string& item);
// The line that names an item in a list file, exactly (see list_file.cc for the quoting).
std::string list_file_line(const std::string& item);
// Appends one line to a list file. A name that cannot be listed, or a list that cannot be
// written, throws archive_error: a missing line would silently leave the item out.
void append_list_line(const std::filesystem::path& list_file, const std::string& item);
// The items a list file of the program's names, as the archiver reads them; nothing when it
// cannot be read.
std::optional<std::vector<std::string>> read_list_items(const std::filesystem::path& list_file);

}  // namespace qm
