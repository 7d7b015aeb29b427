#pragma once
// The input's metadata, from its description: given back to the extracted work tree, told
// to the archiver, and what of it this system cannot carry.
#include <set>
#include <string>
#include <vector>

#include "base/archive_paths.h"
#include "platform/entry_times.h"
#include "sevenzip/listing.h"
#include "sevenzip/stored_fields.h"

namespace qm {

// The times and attributes every result stores: those the input stores (modification times
// unless no entry has one; creation and access times only where this system keeps them;
// attributes unless no entry has those of this system's kind).
stored_fields fields_to_store(const std::vector<listing_entry>& description, const carried_metadata& carried);

// Gives each extracted entry the mode of the description (with its special bits, whatever
// the umask; where this system has modes; links keep theirs) and its times (creation times
// where this system keeps them), the contents of a folder before the folder. Returns the
// entries whose Windows attributes the work tree does not hold as listed (where this system
// has them). Throws archive_error naming an entry the system refused, or one its mode keeps
// this program from reading (a folder: from opening).
std::set<std::string> restore_metadata(const archive_paths& paths, const std::vector<listing_entry>& description,
                      const carried_metadata& carried);

// One line for each kind of metadata the input holds and this system cannot carry, e.g.
// "the creation times of 212 entries: 7-Zip cannot set them on this system"; with the
// number of entries whose attributes the work tree does not hold.
std::vector<std::string> metadata_not_kept(const std::vector<listing_entry>& description,
                                           const carried_metadata& carried, const stored_fields& stored,
                                           std::size_t attributes_not_held = 0);

}  // namespace qm
