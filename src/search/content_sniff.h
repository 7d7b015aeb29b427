#pragma once
// What a file's first bytes and a sample of its data say about which filters and codecs are
// worth a trial: the executable filter its header names, a Delta distance, and whether it is
// text. Pure functions over bytes, so that the search can be tested without files.
#include <cstdint>
#include <string_view>
#include <vector>

#include "search/record.h"

namespace qm {

struct content_hints {
  // Executable filters the header names, the most likely first (BCJ2 before BCJ for x86).
  std::vector<std::uint8_t> filters;
  // A Delta distance (2..32) from a wave header or from the data; 0 when none stands out.
  std::uint8_t delta_distance = 0;
  bool text = false;  // mostly printable: PPMd is worth a trial first
};

// The executable filters for the architecture an ELF, PE or Mach-O header names; empty for
// anything else.
std::vector<std::uint8_t> executable_filters(std::string_view head);

// The block alignment of a WAV or AIFF header (bytes per sample frame) when it lies within the
// Delta distances 2..32, else 0.
std::uint8_t audio_block_alignment(std::string_view head);

// The distance 2..32 whose byte differences need clearly fewer bits (order-0 entropy) than the
// bytes themselves on the sample, else 0.
std::uint8_t delta_distance_from_data(std::string_view sample);

// Whether the sample looks like text: printable ASCII, blanks, line ends and UTF-8.
bool looks_like_text(std::string_view sample);

// All of the above; `head` is the file's start, `sample` evenly spaced pieces of it.
content_hints sniff_content(std::string_view head, std::string_view sample);

}  // namespace qm
