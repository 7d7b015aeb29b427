#pragma once
// Composing the trials of the per-file search: one file compressed alone into the test
// archive, as an argument list (no shell in between).
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/progress.h"
#include "archiver/trial_engine.h"
#include "search/context.h"

namespace qm {

// The method switches of a chain: a filter prefix such as "bcj2 -m1=" puts the filter in
// "-m0=" and the codec in "-m1="; an empty prefix puts the codec in "-m0=". User texts
// (dictionary, cycles) stay inside one argument whatever they hold.
std::vector<std::string> method_chain(const std::string& filter_prefix, const std::string& codec_method);

// "a -r0 -bsp1 -t7z <switches> -spd -- <test archive> <work folder item>".
trial file_trial(const archive_context& context, const std::string& item, const std::vector<std::string>& switches,
                 std::string label, std::string prefix = {});

// The progress prefix of a series: "%5.1f%% " of index / count.
std::string progress_prefix(std::size_t index, std::size_t count);

// A trial whose run failed loses: prints its line and returns false.
bool trial_succeeded(console& out, const trial& work, const trial_outcome& outcome);

// A result line: "<arrow> <label> - best<colon> <size>\n".
std::string best_line(const char* arrow, const std::string& label, bool colon, std::uint64_t size);

}  // namespace qm
