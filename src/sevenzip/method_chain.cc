#include "sevenzip/method_chain.h"

namespace qm {

codec_method codec_method::lzma_with(std::uint8_t codec, lzma_parameters parameters, int fast_bytes) {
  codec_method method = single(codec);
  method.lzma = parameters;
  method.fast_bytes = fast_bytes;
  return method;
}

codec_method codec_method::ppmd(int order) {
  codec_method method = single(codec_ppmd);
  method.ppmd_order = order;
  return method;
}

std::string codec_method::text(const search_settings& settings) const {
  switch (codec) {
    case codec_deflate:
      return deflate_method;
    case codec_bzip2:
      if (bzip2_passes) return "bzip2:pass" + std::to_string(*bzip2_passes) + ":d900000b";
      return bzip2_method;
    case codec_ppmd:
      return std::string(find_codec(codec).method) + ":o" + std::to_string(ppmd_order) + ":mem" +
             ppmd_memory.value_or(settings.trial_ppmd_memory());
    case codec_copy:
    case codec_deflate64:
      return find_codec(codec).method;
    default:
      break;
  }
  std::string text = find_codec(codec).method;
  if (lzma) {
    text += ":lc" + std::to_string(lzma->lc) + ":lp" + std::to_string(lzma->lp) + ":pb" + std::to_string(lzma->pb);
  }
  if (fast_bytes) text += ":fb" + std::to_string(*fast_bytes);
  if (match_finder) text += ":mf=" + *match_finder;
  return text + ":d" + settings.trial_dictionary() + ":mc" +
         (match_cycles ? std::to_string(*match_cycles) : settings.match_cycles);
}

namespace {

// The coders and their binds.
std::vector<std::string> coder_switches(const method_chain& chain, const search_settings& settings) {
  const filter_choice& filter = chain.filter;
  const codec_method& codec = chain.codec;
  if (filter.none()) return {"-m0=" + codec.text(settings)};
  if (filter.id != filter_bcj2 && !chain.more_filters.empty()) {
    std::vector<std::string> args = {"-m0=" + filter.method()};
    for (const filter_choice& more : chain.more_filters) {
      args.push_back("-m" + std::to_string(args.size()) + "=" + more.method());
    }
    args.push_back("-m" + std::to_string(args.size()) + "=" + codec.text(settings));
    return args;
  }
  std::vector<std::string> args = {"-m0=" + filter.method(), "-m1=" + codec.text(settings)};
  if (filter.id != filter_bcj2) return args;
  const std::string coder = std::string(bcj2_stream_coder) + ":d" + settings.trial_dictionary() + ":mc" + settings.match_cycles;
  for (int stream = 2; stream <= 3; ++stream) {
    const auto& fast_bytes = chain.bcj2_stream_fast_bytes[static_cast<std::size_t>(stream - 2)];
    args.push_back("-m" + std::to_string(stream) + "=" + coder + (fast_bytes ? ":fb" + std::to_string(*fast_bytes) : ""));
  }
  // The main stream and the two secondary streams of BCJ2 go to their coders.
  args.insert(args.end(), {"-mb0:1", "-mb0s1:2", "-mb0s2:3"});
  return args;
}

}  // namespace

std::vector<std::string> method_chain::switches(const search_settings& settings) const {
  std::vector<std::string> args = coder_switches(*this, settings);
  if (order_by_type) args.emplace_back(order_by_type_switch);
  return args;
}

}  // namespace qm
