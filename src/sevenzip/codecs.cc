/*
 * Looks up codecs by id and lists the lc, lp and pb combinations that an LZMA codec's grid allows.
 */
#include "sevenzip/codecs.h"

namespace qm {

const codec_row& find_codec(std::uint8_t id) {
  for (const codec_row& row : codec_table) {
    if (row.id == id) return row;
  }
  // The fallback to LZMA2 holds only while its row stays first in codec_table.
  return codec_table[0];
}

bool in_lzma_grid(std::uint8_t codec, const lzma_parameters& slot) {
  if (slot.pb > lzma_max_pb || slot.lp > lzma_max_lp) return false;
  return codec == codec_lzma2 ? slot.lc + slot.lp <= lzma2_max_lc_lp : slot.lc <= lzma_max_lc;
}

std::vector<lzma_parameters> lzma_grid(std::uint8_t codec) {
  std::vector<lzma_parameters> slots;
  for (int pb = 0; pb <= lzma_max_pb; ++pb) {
    for (int lp = 0; lp <= lzma_max_lp; ++lp) {
      for (int lc = 0; lc <= lzma_grid_max_lc(codec); ++lc) {
        const lzma_parameters slot{static_cast<std::uint8_t>(lc), static_cast<std::uint8_t>(lp),
                                   static_cast<std::uint8_t>(pb)};
        // For LZMA2 this drops pairs such as lc 3 with lp 2, leaving 75 slots; LZMA keeps all 225.
        if (in_lzma_grid(codec, slot)) slots.push_back(slot);
      }
    }
  }
  return slots;
}

}  // namespace qm
