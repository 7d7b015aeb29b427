#include "search/lzma_start.h"

#include <algorithm>
#include <bit>

namespace qm {
namespace {

// The instruction width of the architectures whose programs the filters convert: ARM64, ARM,
// PPC and SPARC have 4-byte instructions, Thumb and RISC-V (with its compressed instructions)
// 2-byte ones, IA64 16-byte bundles. x86 code has no alignment, yet 7-Zip's default pb2 beats
// pb0 on it, so it suggests nothing; a program of 4-byte instructions gains from lp2 pb2.
struct filter_alignment {
  std::uint8_t filter_id;
  std::uint32_t bytes;
};
constexpr filter_alignment instruction_widths[] = {
    {filter_arm64, 4}, {filter_arm, 4},   {filter_ppc, 4},   {filter_sparc, 4},
    {filter_armt, 2},  {filter_riscv, 2}, {filter_ia64, 16},
};

}  // namespace

std::uint32_t data_alignment(const filter_choice& filter) {
  // Delta's distance is the size of one sample or table row.
  if (filter.id == filter_delta) return std::has_single_bit(unsigned{filter.distance}) ? filter.distance : 1;
  for (const filter_alignment& row : instruction_widths) {
    if (row.filter_id == filter.id) return row.bytes;
  }
  return 1;
}

std::optional<lzma_parameters> suggested_lzma_start(const filter_choice& filter) {
  // 7-Zip's documentation of the LZMA parameters: lp and pb are log2 of the data's alignment
  // (lp2 pb2 for 32-bit data), and lc0 suits data whose bytes are not text. Behind Delta the
  // bytes are differences of samples or table cells, so lc0; a program keeps the default lc,
  // lowered so that lc + lp stays within 4 (LZMA2's grid, and what libarchive reads of LZMA).
  const bool not_text = filter.id == filter_delta;
  const std::uint32_t alignment = data_alignment(filter);
  if (alignment == 1 && !not_text) return std::nullopt;
  const int bits = std::min(std::countr_zero(alignment), std::min(lzma_max_lp, lzma_max_pb));
  const int lc = not_text ? 0 : std::min(int{lzma_parameters{}.lc}, lzma2_max_lc_lp - bits);
  return lzma_parameters{static_cast<std::uint8_t>(lc), static_cast<std::uint8_t>(bits),
                         static_cast<std::uint8_t>(bits)};
}

}  // namespace qm
