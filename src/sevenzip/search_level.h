#pragma once
// A level: everything that sets how thoroughly a run searches, as one value. The levels are
// rows of one table (search_level.cc); the code that searches reads its columns and never
// asks which level it runs at, so that what a level does can be read in one place and a
// level can be added without touching the searches.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qm {

// The rows of the table: the default and "/fast".
enum class level_id : std::uint8_t { full, fast };

// How the per-file phase decides each file's record.
enum class file_search_plan : std::uint8_t {
  every_trial,  // each file alone: every filter, then every codec and their grids
  batches,      // a few batch runs over all the files; filters only where the content names them
};

// How the group phase tunes a group on the growing archive.
enum class group_search_plan : std::uint8_t {
  sweeps,   // every value of each parameter
  ordered,  // ordered searches: a few values near the best so far, on while they improve
};

// Data above `above` bytes is judged on a sample of about `bytes` bytes (evenly spaced
// pieces), and only the sample's choice runs on the whole.
struct sample_plan {
  std::uint64_t above = 0;
  std::uint64_t bytes = 0;
};

// What the block stage may spend: the whole stage, and of it the trials that change which
// files lie in which block (gathering, merging, the filters of a joined block, splitting), so
// that the finishing keeps its share. Multiples of the input's bytes. A merging round goes on
// only while the round before saved at least one byte per `bytes_per_saved_byte` it compressed.
struct block_budget_rates {
  std::uint64_t multiple;
  std::uint64_t structure_multiple;
  std::uint64_t bytes_per_saved_byte;
};

// The steps of the block finishing; each tries a few values of one coordinate of every
// block's chain.
enum class finishing_step {
  order_by_type,     // 7-Zip's order by type against by name, in a block of several files
  codec,             // LZMA against LZMA2 with the same parameters
  match_finder,      // other match finders against 7-Zip's bt4
  fast_bytes,        // coarse values
  fast_bytes_finer,  // half-way to the neighbours of the best
  literal_context,   // lc, up to 8 for LZMA
  literal_position,  // lp
  position_bits,     // pb
  bcj2_call_stream,  // behind BCJ2: the fast bytes of its call stream's coder
  bcj2_jump_stream,  // and of its jump stream's
  ppmd_order,
  ppmd_memory,
  bzip2_passes,
};

// The finishing of the blocks' chains: its steps in the order they run, how many rounds, and
// the values each step tries.
struct finishing_plan {
  std::vector<finishing_step> steps;
  // A later round walks the steps again for the blocks whose chain the round before changed:
  // a coordinate taken late (pb) can make an earlier one (lp, fast bytes) worth another look.
  // At most this many rounds in all.
  int rounds = 1;
  // 7-Zip's order by type only for a block whose files are of several types (else of several
  // files): with one type it differs from the order by name in a few files only.
  bool order_by_type_needs_types = false;
  std::vector<const char*> match_finders;
  // The fast bytes' coarse values; the finer step and BCJ2's streams take theirs from them.
  std::vector<int> coarse_fast_bytes;
  // lc: values this far from the block's; none: every value.
  std::vector<int> lc_distances;
  std::vector<int> ppmd_order_distances;
  std::vector<const char*> ppmd_memories;  // never more than "/p#": decoding needs as much
  std::vector<int> bzip2_passes;
  // With block samples: a block above this many bytes is not judged on a sample, which would
  // hold too little of it to choose its chain by; it runs a few chains whole instead.
  std::uint64_t whole_runs_above = 0;
};

// The block stage.
struct block_plan {
  block_budget_rates budget;
  // The blocks' finishing, the filters of a joined block and a gathering's chains judged on
  // samples of large data: none, everything whole.
  std::optional<sample_plan> samples;
  // Gathering leaves out a type whose blocks frame their data differently (Delta with
  // different distances), which shares no matches.
  bool gather_skips_other_frames = false;
  int filter_rounds = 1;  // the filters of a joined block: at most so many rounds
  bool split = false;     // files far from their block's method split off
  finishing_plan finishing;
};

struct search_level {
  level_id id = level_id::full;
  std::string_view records_name;  // in the records' settings key: a record is recalled only at its level
  std::string_view search_name;   // the level's own search, in the lines and the report
  // The quick search (/fast's) runs first and its result competes: the level never ends
  // larger than /fast would.
  bool quick_search_first = false;
  file_search_plan files = file_search_plan::every_trial;
  // The per-file batches: a file above this many bytes is judged by trials of its own.
  std::uint64_t batch_alone_above = 0;
  group_search_plan groups = group_search_plan::sweeps;
  // The group phase's ordered searches run on a sample of a large group; none: on the whole.
  std::optional<sample_plan> group_samples;
  block_plan blocks;
};

// The row of the table.
search_level level_of(level_id id);

}  // namespace qm
