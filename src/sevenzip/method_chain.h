#pragma once
// A method chain as a value: the filter, the codec with its parameters and, behind BCJ2,
// the coders of its two secondary streams. It renders its own switches.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sevenzip/codecs.h"
#include "sevenzip/filters.h"
#include "sevenzip/search_settings.h"

namespace qm {

struct codec_method {
  std::uint8_t codec = codec_lzma2;     // codec_ids, or codec_copy
  std::optional<lzma_parameters> lzma;  // none: the archiver's defaults
  std::optional<int> fast_bytes;        // LZMA; none: the archiver's default
  int ppmd_order = 0;                   // PPMd
  // The block stage's finishing; none leaves each at what the searches before it use.
  std::optional<std::string> match_finder;  // LZMA: "bt2", "bt3", "bt4", "hc4"
  // LZMA: in place of the settings' "/m#", so that the stage's hash chains stay bounded (a
  // hash chain walked to its end costs many times a bounded one on a large block).
  std::optional<std::uint32_t> match_cycles;
  std::optional<std::string> ppmd_memory;   // PPMd: in place of the settings' "/p#"
  std::optional<int> bzip2_passes;          // Bzip2: in place of bzip2_method's

  static codec_method lzma_with(std::uint8_t codec, lzma_parameters parameters, int fast_bytes);
  static codec_method ppmd(int order);
  static codec_method single(std::uint8_t codec) {
    codec_method method;
    method.codec = codec;
    return method;
  }

  // "lzma2:lc3:lp0:pb2:fb5:d512m:mc4294967295", "ppmd:o6:mem2048m", "deflate:pass15:fb258".
  std::string text(const search_settings& settings) const;
};

// 7-Zip's switch that orders the files of a solid block by type (extension first) instead of
// by name.
inline constexpr const char* order_by_type_switch = "-mqs=on";

struct method_chain {
  filter_choice filter;
  codec_method codec;
  // Behind BCJ2: the fast bytes of the coders of its call stream and of its jump stream
  // ("-m2=", "-m3="); none leaves the archiver's default.
  std::array<std::optional<int>, 2> bcj2_stream_fast_bytes;
  // Filters behind the first one, in front of the codec (never behind BCJ2, whose streams
  // are bound by number): a block that holds programs of several architectures.
  std::vector<filter_choice> more_filters = {};
  // "-mqs=on": the files of the solid block in 7-Zip's order by type (extension first)
  // instead of by name.
  bool order_by_type = false;

  // "-m0=<filter>" and "-m1=<codec>", or "-m0=<codec>" alone (with more filters: one
  // "-m<n>=" each before the codec); behind BCJ2 the secondary
  // streams and their binds follow; "-mqs=on" last when ordered by type. User texts
  // (dictionary, cycles) stay inside one argument whatever they hold.
  std::vector<std::string> switches(const search_settings& settings) const;
};

}  // namespace qm
