#pragma once
// The groups of agreeing records: a file goes into the first group whose record agrees in
// the bytes the /z level compares, and its name into that group's list file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/archive_paths.h"
#include "search/record.h"
#include "sevenzip/method_chain.h"

namespace qm {

// Where a group stands after its first steps in the group pass that write no archive (the
// BCJ2 streams, then the re-evaluation): what they decided is all the rest of the group needs.
struct group_steps {
  std::uint32_t steps_done = 0;
  param_record record;
  std::array<std::optional<int>, 2> bcj2_fast_bytes;
};

struct group_entry {
  param_record record;  // of the file that created the group, its first; the group pass tunes a copy
  std::uint32_t list_number = 0;
  std::uint64_t data_bytes = 0;  // the members' sizes together (what a group run compresses)
  std::vector<std::string> members = {};  // the items, in the order they joined
  // The chain its archive was added with, as the group pass left it (the block stage starts
  // from it); for a group taken from a checkpoint, the chain the checkpoint's line kept. None
  // before the pass, and for a group of a checkpoint whose line holds no chain.
  std::optional<method_chain> tuned_chain = {};
};

struct group_table {
  std::vector<std::unique_ptr<group_entry>> entries;  // slot k holds list number k + 1
};

// The record of the method the group's archive holds: its tuned chain's filter, codec and
// parameters; where it has no chain (before the pass), its first file's record.
param_record held_record(const group_entry& entry);

// A file's decision in the per-file phase.
struct file_decision {
  std::string item;
  std::uint64_t size = 0;
  param_record record;
  std::uint32_t group = 0;  // its group's number, from 1
};

// Puts the file into the first group whose record agrees in the compared bytes, or into a
// new group, and appends its path to that group's list file. Returns the group's slot.
std::size_t assign_group(group_table& table, const param_record& record, const std::string& item,
                         std::int32_t ignore_level, const archive_paths& paths);

// How many leading record bytes must agree at a level: 6 - z, kept within the record
// (levels below 0 compare all six bytes, levels above 6 none).
std::size_t compared_bytes(std::int32_t ignore_level);

// Whether the group's list shows more than one file: more than one line, or one line longer
// than the archiver's 1023-character pieces (each piece counts as a file). The plan of the
// group pass and the pass itself both decide by it; it looks at one member at most.
bool lists_several_files(const group_entry& entry);

}  // namespace qm
