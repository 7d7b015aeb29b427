#pragma once
// The competition of finished results: the searches', the block stage's and 7-Zip's one-shot
// archives. The smallest that passes its test becomes the result; until one has, every other
// stays, so that a winner that fails its test loses to the next by size, not the whole run.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/console.h"

namespace qm {

inline constexpr const char* search_result_label = "the search's result";
// The quick search's (/fast) that runs beside the full search.
inline constexpr const char* quick_search_result_label = "the quick search's result";

// Which finished result a candidate is: a search's, a block stage's, or one of 7-Zip's
// one-shots, by its row of one_shot_kinds() (assembly/rivals/one_shot.h). Labels are for
// display only; what was kept is told by this.
enum class result_source : std::uint8_t { search, quick_search, block_stage, quick_block_stage, one_shot };
struct result_id {
  result_source source = result_source::search;
  std::size_t one_shot = 0;  // a one-shot's row
  bool operator==(const result_id&) const = default;
};

struct result_candidate {
  std::string label;
  std::filesystem::path archive;
  std::uint64_t size = 0;
  result_id id = {};
};

// Why a finished result cannot be the result (it fails its check against the input), or
// nothing when it passes. The test may move a failed archive aside (it is not removed then).
using result_test = std::function<std::optional<std::string>(const result_candidate& candidate)>;

struct result_choice {
  result_candidate kept;                 // its archive stays; every other candidate's is removed
  std::optional<result_candidate> next;  // the smallest of the others that could be kept, when there was another
  std::uint64_t one_shot_runs = 0;
  // Every candidate that could be kept, smallest first: the kept one first (those smaller
  // that failed their test are left out).
  std::vector<result_candidate> measured;
};

// A search's result as a candidate under `label`, when its archive exists.
std::optional<result_candidate> search_candidate(const std::filesystem::path& search_result,
                                                 const std::string& label = search_result_label,
                                                 result_id id = {});

// Keeps the smallest of the finished results (the searches', in the order given) and the
// one-shots that passes `test` (every one without a test): of equal sizes the earlier, the
// searches' before the one-shots; a candidate that fails is followed by the next by size.
// Removes the others' archives only then, and prints the choice. Throws archive_error with
// the first failure when none passes (the candidates' archives are left to the caller's
// scratch names then).
result_choice keep_smallest(console& out, const std::vector<result_candidate>& results,
                            const std::vector<result_candidate>& one_shots, std::uint64_t one_shot_runs,
                            const result_test& test = {});

// "Kept: <label> (<size> bytes), <n> bytes smaller than <next> (<size> bytes)\n".
std::string kept_line(const result_choice& choice);

}  // namespace qm
