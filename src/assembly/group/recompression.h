#pragma once
// The sweeps that add a group again and again on the groups before it: one codec once, PPMd's
// orders, LZMA's parameters and fast bytes.
#include <cstdint>
#include <filesystem>
#include <string>

#include "assembly/group/group_context.h"
#include "base/value_range.h"
#include "sevenzip/codecs.h"

namespace qm {

// A sweep's trials all start from the groups before this one while its winners replace
// the best archive. When those groups lie in the best archive, they move to the backup
// archive for the length of the sweep.
class sweep_base {
 public:
  explicit sweep_base(const group_context& group);
  ~sweep_base();
  sweep_base(const sweep_base&) = delete;
  sweep_base& operator=(const sweep_base&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path backup_;
};

// The labels of the sweeps' trials: "lzma2 - LC:3 LP:0 PB:2 FB: 64", "PPMD - o:6".
std::string lzma_label(std::uint8_t codec, const lzma_parameters& parameters, int fast_bytes);
std::string ppmd_label(int order);

enum class once_codec { deflate, bzip2 };
std::uint64_t add_group_once(group_context& group, once_codec codec);
std::uint64_t ppmd_order_sweep(group_context& group, value_range orders);
void lzma_reevaluation(group_context& group);
std::uint64_t fast_bytes_sweep(group_context& group);

}  // namespace qm
