#pragma once
// What a rebuild through the file system cannot carry, found in the input's listing before
// anything is extracted, so that such an input is refused before the search rather than
// after it, with the entries named.
#include <string>
#include <vector>

#include "sevenzip/listing.h"

namespace qm {

// A name as the listing spells it and as 7-Zip extracts it ("./x", "/a/b/x", "d//x",
// "e/./v" become "x", "a/b/x", "d/x", "e/v").
struct renamed_entry {
  std::string listed;
  std::string stored;
};

// The name 7-Zip extracts a listed name to.
std::string canonical_name(const std::string& path);

// Gives every entry the name it is extracted to, and leaves out the entry of the top folder
// itself ("." or "./" in a tar). Returns the absolute names, which are stored relative:
// the others name the same path as before.
std::vector<renamed_entry> canonical_names(std::vector<listing_entry>& entries);
// The line that tells the user so, or empty when no name changed.
std::string renamed_entries_note(const std::vector<renamed_entry>& renamed);

// Throws archive_error naming the entries and the cause, for what no rebuild from extracted
// files can carry: anti-items (the deletions an update archive records), a name with ".."
// (7-Zip drops the part and extracts it elsewhere), two entries of one path (only one would
// be left on disk), an entry below a file or link of the archive, a hard link to a name
// the archive does not hold, and a pipe, device or socket (a tar's). Two folder entries of one path are one folder and pass. Run on
// canonical names.
void check_listed_entries(const std::vector<listing_entry>& entries);

}  // namespace qm
