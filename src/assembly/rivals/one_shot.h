#pragma once
// 7-Zip's own one-run archives of the same files, as rivals of the search's result: the
// user could have made them with one command, so the result must never be larger.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assembly/rivals/competition.h"
#include "trials/archive_context.h"

namespace qm {

// What a user would type: the archiver's "a -mx=9", the same with PPMd for text, and the
// command lines repackers copy (fb273, a large dictionary, 7-Zip's order by type inside a
// block, its closest look at file types).
struct one_shot_kind {
  const char* label;  // "7-Zip -mx=9"
  const char* tag;    // its archive: "<name> (qlmk <tag>).7z"
  std::vector<std::string> switches;
  // The method its switches imply, for the memory estimate only ("-m0=lzma2:d64m").
  const char* implied_method;
  std::uint8_t codec;  // of its method
};
const std::vector<one_shot_kind>& one_shot_kinds();

// The switches a one-shot of this codec gets besides its own (automatic_filter_switches).
using one_shot_switches = std::function<std::vector<std::string>(std::uint8_t codec_id)>;

// Why a finished archive may not be kept (it holds a method its reader lacks), or nothing.
using candidate_check = std::function<std::optional<std::string>(const std::filesystem::path& archive)>;

// Makes the one-shot archives of `files` (as below) under their own names, and leaves out
// those the check refuses. A one-shot whose codec the reader target lacks is not made. Throws archive_error when every one-shot run failed.
std::vector<result_candidate> make_one_shots(archive_context& context, const std::vector<std::string>& files,
                                            std::uint32_t list_number, const one_shot_switches& extra_switches,
                                            const candidate_check& check);
// Makes the one-shot archives of `files` (relative to the work folder, named through the list
// file `list_number`, from the work folder, as the groups were added) and keeps the smallest
// of them and the searches' `results` that passes `test`, as keep_smallest does.
// `extra_switches` go into every one-shot run. Throws archive_error when every one-shot run
// failed.
result_choice keep_smallest_result(archive_context& context, const std::vector<std::string>& files,
                                   std::uint32_t list_number, const std::vector<result_candidate>& results,
                                   const one_shot_switches& extra_switches, const candidate_check& check,
                                   const result_test& test = {});

}  // namespace qm
