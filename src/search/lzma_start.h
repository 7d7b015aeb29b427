#pragma once
// Where an ordered search over LZMA's lc, lp and pb starts, from what a group's filter says of
// its data: the width of a program's instructions or a Delta distance is the data's alignment.
#include <cstdint>
#include <optional>

#include "sevenzip/codecs.h"
#include "sevenzip/filters.h"

namespace qm {

// The alignment in bytes of the data behind a filter, as far as the filter tells it; 1 when it
// tells none (x86 code, no filter, a Delta distance that is no power of two).
std::uint32_t data_alignment(const filter_choice& filter);

// lc, lp and pb the filter suggests, within both codecs' grids and lc + lp within 4; none when
// it suggests nothing beyond the archiver's defaults.
std::optional<lzma_parameters> suggested_lzma_start(const filter_choice& filter);

}  // namespace qm
