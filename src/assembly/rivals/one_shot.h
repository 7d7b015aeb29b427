#pragma once
// 7-Zip's own one-run archives of the same files, as rivals of the search's result: the
// user could have made them with one command, so the result must never be larger.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "trials/engine/archive_context.h"

namespace qm {

// What a user would type: the archiver's "a -mx=9", and the same with PPMd for text.
struct one_shot_kind {
  const char* label;  // "7-Zip -mx=9"
  const char* tag;    // its archive: "<name> (qlmk <tag>).7z"
  std::vector<std::string> switches;
};
const std::vector<one_shot_kind>& one_shot_kinds();

inline constexpr const char* search_result_label = "the search's result";
// The quick search's (/fast) that runs beside the full search.
inline constexpr const char* quick_search_result_label = "the quick search's result";

// Why a finished archive may not be kept (it holds a method its reader lacks), or nothing.
using candidate_check = std::function<std::optional<std::string>(const std::filesystem::path& archive)>;

struct result_candidate {
  std::string label;
  std::filesystem::path archive;
  std::uint64_t size = 0;
};

struct result_choice {
  result_candidate kept;                 // its archive stays; every other candidate's is removed
  std::optional<result_candidate> next;  // the smallest of the others, when there was another
  std::uint64_t one_shot_runs = 0;
  std::vector<result_candidate> measured;  // every candidate that could be kept, smallest first
};

// Makes the one-shot archives of `files` (as below) under their own names, and leaves out
// those the check refuses. Throws archive_error when every one-shot run failed.
std::vector<result_candidate> make_one_shots(archive_context& context, const std::vector<std::string>& files,
                                            std::uint32_t list_number, const std::vector<std::string>& extra_switches,
                                            const candidate_check& check);
// A search's result as a candidate under `label`, when its archive exists.
std::optional<result_candidate> search_candidate(const std::filesystem::path& search_result,
                                                 const std::string& label = search_result_label);
// Keeps the smallest of the finished results (the searches', in the order given) and the
// one-shots: of equal sizes the earlier, the searches' before the one-shots. Removes the
// others' archives and prints the choice.
result_choice keep_smallest(console& out, const std::vector<result_candidate>& results,
                            const std::vector<result_candidate>& one_shots, std::uint64_t one_shot_runs);

// Makes the one-shot archives of `files` (relative to the work folder, named through the list
// file `list_number`, from the work folder, as the groups were added) and keeps the smallest
// of them and the searches' `results`, as keep_smallest does. `extra_switches` go into every
// one-shot run. Throws archive_error when every one-shot run failed.
result_choice keep_smallest_result(archive_context& context, const std::vector<std::string>& files,
                                   std::uint32_t list_number, const std::vector<result_candidate>& results,
                                   const std::vector<std::string>& extra_switches, const candidate_check& check);

// "Kept: <label> (<size> bytes), <n> bytes smaller than <next> (<size> bytes)\n".
std::string kept_line(const result_choice& choice);

}  // namespace qm
