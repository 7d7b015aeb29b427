#pragma once
// The six-byte parameter record of a file: the method its per-file search chose.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "sevenzip/codecs.h"
#include "sevenzip/filters.h"
#include "sevenzip/search_settings.h"

namespace qm {

// Field order matters: grouping compares a leading part of the bytes.
struct param_record {
  std::uint8_t filter_id = 0;
  std::uint8_t delta_distance = 0;
  std::uint8_t codec_id = 0;
  std::uint8_t lc = 0;  // LZMA: the literal context bits; PPMd: the model order (ppmd_order)
  std::uint8_t lp = 0;
  std::uint8_t pb = 0;
  std::array<std::uint8_t, 6> bytes() const { return {filter_id, delta_distance, codec_id, lc, lp, pb}; }
  // The model order of a PPMd record, which it keeps in lc.
  std::uint8_t ppmd_order() const { return lc; }
  filter_choice filter() const { return {filter_id, delta_distance}; }
};

void reset_record(param_record& record);

// Whether the settings allow what the record holds: its filter in front of its codec and,
// for LZMA, its lc and lp. A record made by a search that ignored the reader target must
// not be trusted.
bool record_allowed(const search_settings& settings, const param_record& record);

// The codec's name and its parameter text, as the group header shows them ("LZMA2", "lc3:lp0:pb2").
std::pair<std::string, std::string> codec_name(const param_record& record);

}  // namespace qm
