#pragma once
// What became of one input: its decisions, groups, phases and result, for the summary, the
// report file and the callers.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assembly/rivals/competition.h"
#include "search/grouping.h"
#include "search/record.h"
#include "sevenzip/readers.h"
#include "trials/series_log.h"

namespace qm {

// A group as the group pass left it.
struct group_outcome {
  std::uint32_t number = 0;  // from 1
  param_record record;
  std::vector<std::string> members;
  std::uint64_t input_bytes = 0;
};

// The archiver runs, wall time and cost of one phase of an input.
struct phase_tally {
  std::string name;
  std::uint64_t runs = 0;
  double seconds = 0;
  double run_seconds = 0;             // the runs' durations added up
  std::vector<series_record> series;  // its series of trials, in order
  double cpu_seconds = 0;             // the runs' processor seconds added up
  std::uint64_t data_bytes = 0;       // the bytes its runs were given to compress
};

// A candidate for the result and its size before the folder entries were added.
struct candidate_size {
  std::string label;
  std::uint64_t size = 0;
  result_id id = {};
};

// What the result's listing says of one file.
struct listed_file {
  std::string method;
  std::uint64_t packed_size = 0;  // of its block, on the block's first file only
};

// How a time budget ("/time#") was spent.
struct budget_report {
  double seconds = 0;          // the budget
  double reserve_seconds = 0;  // kept for the finish
  std::vector<std::string> steps_done;  // in order: "7-Zip's own archives", "the quick search", ...
  bool ended_search = false;            // the budget ended a search before it was done
  std::string ended_in;                 // that search: "the full search"
  std::string position;                 // what was running there: "group 3 of 7"
  std::string left_undone;              // what the budget left undone
  std::string result_from;              // the search whose result was kept, or "7-Zip's own archives"
  bool recorded_progress = false;       // this run recorded work that the same command goes on from
};

// An earlier result of the same input that bore the result's name when the run finished.
struct earlier_result_note {
  std::uint64_t size = 0;
  bool kept = false;       // it stays: this run's result is not smaller
  std::string unreadable;  // why it was replaced whatever its size: the reader target cannot open it, or it fails its check
};

// What the block stage did.
struct block_stage_report {
  std::uint32_t blocks = 0;
  std::uint64_t runs = 0;
  std::uint64_t search_size = 0;        // the search's result it started from
  std::optional<std::uint64_t> size;    // its archive, when it made one
  std::uint64_t merges = 0;             // pairs of blocks merged
  std::uint64_t splits = 0;             // files split off into blocks of their own
  std::uint64_t chains_changed = 0;     // blocks whose method the finishing changed
  std::string given_up;                 // why it made no archive, when it did not
  bool ended_by_budget = false;         // the time budget ended it: its records stay to go on from
};

struct archive_report {
  bool succeeded = false;
  bool has_result = false;
  bool shard = false;  // a shard run: records only, no archive
  std::uint64_t input_size = 0;
  std::uint64_t final_size = 0;
  std::uint64_t archiver_runs = 0;
  std::string kept;                         // the label of the candidate that became the result
  std::optional<result_id> kept_id;         // which candidate that is
  std::optional<std::uint64_t> kept_margin;  // by how many bytes it beat the next one
  std::optional<reader_verdict> readers;     // who can open the result, from its listing
  std::chrono::seconds elapsed{0};
  double wall_seconds = 0;  // the same, precisely
  double busy_seconds = 0;  // time in which at least one archiver run was in flight
  double cpu_seconds = 0;   // the archiver runs' processor seconds
  std::uint64_t data_bytes = 0;  // the bytes the archiver runs were given to compress
  double records_seconds = 0;  // spent on the records and checkpoints

  // For the report file (cli/json_report.h).
  std::string input_name;    // as given
  std::string input_kind;    // "7z", "archive" or "folder"
  std::string result_path;   // the final archive
  std::string error;         // why the input failed, when it did
  std::vector<file_decision> files;
  std::vector<group_outcome> groups;
  std::vector<phase_tally> phases;
  std::vector<candidate_size> candidates;          // the search's result and 7-Zip's one-shots
  std::map<std::string, listed_file> result_files;  // by the listing's name
  std::vector<std::string> warnings;
  // What of the input this system cannot carry into the result, named before the search
  // ("the creation times of 212 entries: 7-Zip cannot set them on this system").
  std::vector<std::string> not_kept;
  std::optional<budget_report> budget;  // under "/time#"
  std::vector<std::string> kept_records_files;  // still holding other searches' records after a good run
  std::optional<earlier_result_note> earlier_result;  // an earlier result of the input was there
  std::optional<block_stage_report> blocks;  // when the block stage ran
  std::optional<block_stage_report> quick_blocks;  // when the quick search's ran (the default level)
};

}  // namespace qm
