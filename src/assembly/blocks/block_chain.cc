#include "assembly/blocks/block_chain.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "sevenzip/codecs.h"

namespace qm {

// Where a group's block begins: the chain of the group's record.
method_chain record_chain(const param_record& record) {
  method_chain chain;
  chain.filter = record.filter();
  switch (record.codec_id) {
    case codec_ppmd:
      chain.codec = codec_method::ppmd(record.ppmd_order());
      break;
    case codec_deflate:
    case codec_bzip2:
      chain.codec = codec_method::single(record.codec_id);
      break;
    default:
      chain.codec = codec_method::lzma_with(record.codec_id == codec_lzma ? codec_lzma : codec_lzma2,
                                            {record.lc, record.lp, record.pb}, lzma_default_fast_bytes);
      break;
  }
  return chain;
}

std::vector<filter_choice> filters_of(const method_chain& chain) {
  std::vector<filter_choice> filters;
  if (chain.filter.none()) return filters;
  filters.push_back(chain.filter);
  filters.insert(filters.end(), chain.more_filters.begin(), chain.more_filters.end());
  return filters;
}

// BCJ2's streams are bound by number, so in a chain of several filters BCJ stands for it.
namespace {
std::vector<filter_choice> distinct_filters(const std::vector<filter_choice>& filters) {
  std::vector<filter_choice> distinct;
  for (const auto& filter : filters) {
    if (std::find(distinct.begin(), distinct.end(), filter) == distinct.end()) distinct.push_back(filter);
  }
  return distinct;
}
}  // namespace

method_chain with_filters(method_chain chain, std::vector<filter_choice> filters) {
  std::vector<filter_choice> distinct = distinct_filters(filters);
  // BCJ2 chains with no other filter (its streams are bound by number): beside another one it
  // gives way to BCJ. Twice BCJ2 is BCJ2 once.
  if (distinct.size() > 1) {
    for (auto& filter : distinct) {
      if (filter.id == filter_bcj2) filter = {filter_bcj, 0};
    }
    distinct = distinct_filters(distinct);
  }
  chain.filter = distinct.empty() ? filter_choice{} : distinct.front();
  chain.more_filters.assign(distinct.size() > 1 ? distinct.begin() + 1 : distinct.end(), distinct.end());
  if (chain.filter.id != filter_bcj2) chain.bcj2_stream_fast_bytes = {};
  return chain;
}

bool block_chain_allowed(const search_settings& settings, const method_chain& chain) {
  std::vector<std::uint8_t> filter_ids;
  for (const filter_choice& filter : filters_of(chain)) filter_ids.push_back(filter.id);
  if (!chain_allowed(settings, filter_ids, chain.codec.codec)) return false;
  if (chain.codec.codec == codec_lzma2) {
    const lzma_parameters parameters = chain.codec.lzma.value_or(lzma_parameters{});
    return parameters.lc + parameters.lp <= lzma2_max_lc_lp;
  }
  if (chain.codec.codec != codec_lzma) return true;
  const lzma_parameters parameters = chain.codec.lzma.value_or(lzma_parameters{});
  return lzma_allowed(settings, parameters.lc, parameters.lp);
}

std::string chain_label(const method_chain& chain, const search_settings& settings) {
  std::string text;
  if (!chain.filter.none()) text = chain.filter.label();
  for (const filter_choice& more : chain.more_filters) text += " + " + more.label();
  std::string codec = chain.codec.text(settings);
  // The dictionary and the settings' cycles are the same for every chain: the lines leave
  // them out (a hash chain's bounded cycles stay).
  const std::string dictionary = ":d" + settings.trial_dictionary();
  const std::string common = dictionary + ":mc" + settings.match_cycles;
  if (const auto at = codec.find(common); at != std::string::npos) {
    codec.erase(at, common.size());
  } else if (const auto found = codec.find(dictionary + ":mc"); found != std::string::npos) {
    codec.erase(found, dictionary.size());
  }
  text = text.empty() ? codec : text + " + " + codec;
  std::vector<std::string> bracketed;
  const auto& streams = chain.bcj2_stream_fast_bytes;
  if (chain.filter.id == filter_bcj2 && (streams[0] || streams[1])) {
    const auto stream_text = [](const std::optional<int>& fast_bytes) {
      return fast_bytes ? "fb" + std::to_string(*fast_bytes) : std::string("default");
    };
    bracketed.push_back("streams " + stream_text(streams[0]) + ", " + stream_text(streams[1]));
  }
  if (chain.order_by_type) bracketed.emplace_back("by type");
  if (bracketed.empty()) return text;
  text += " (" + bracketed.front();
  for (std::size_t at = 1; at < bracketed.size(); ++at) text += "; " + bracketed[at];
  return text + ")";
}

}  // namespace qm
