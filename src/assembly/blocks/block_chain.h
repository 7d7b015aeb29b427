#pragma once
// What the block stage reads and makes of a method chain: where a group's block begins, its
// filters, whether the settings allow it, and its label in the block lines.
#include <string>
#include <vector>

#include "search/record.h"
#include "sevenzip/filters.h"
#include "sevenzip/method_chain.h"
#include "sevenzip/search_settings.h"

namespace qm {

// The chain a record names, at the archiver's own fast bytes.
method_chain record_chain(const param_record& record);

// The filters in front of a chain's codec, in order; none for a chain without one.
std::vector<filter_choice> filters_of(const method_chain& chain);
// The chain with these filters (each once, in order) in front of its codec.
method_chain with_filters(method_chain chain, std::vector<filter_choice> filters);

// Whether the settings allow the chain: each of its filters in front of its codec, as many
// filters in one chain (libarchive reads one), and its lc and lp.
bool block_chain_allowed(const search_settings& settings, const method_chain& chain);

// "Delta 4 + lzma:lc3:lp0:pb2:fb64:mf=bt2": the chain as the block lines show it; behind it
// in brackets the fast bytes of BCJ2's streams, "by type" for 7-Zip's order by type:
// "BCJ2 + lzma:lc3:lp0:pb2:fb273 (streams fb128, fb22)".
std::string chain_label(const method_chain& chain, const search_settings& settings);

}  // namespace qm
