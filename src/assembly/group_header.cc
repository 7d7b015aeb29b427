#include <cinttypes>
#include <fstream>
#include <iterator>

#include "archiver/errors.h"
#include "archiver/progress.h"
#include "archiver/text_format.h"
#include "assembly/group_context.h"
#include "search/search.h"

namespace qm {
namespace {

struct filter_part {
  const char* name;    // in the header
  const char* method;  // the coder before the codec; nullptr: none
};

filter_part filter_of(std::uint8_t filter_id) {
  switch (filter_id) {
    case filter_bcj2:
      return {"BCJ2", "bcj2"};
    case filter_delta:
      return {"Delta", "delta"};
    case filter_bcj:
      return {"BCJ", "bcj"};
    case filter_arm64:
      return {"ARM64", "arm64"};
    case filter_arm:
      return {"ARM", "arm"};
    case filter_armt:
      return {"ARMT", "armt"};
    case filter_riscv:
      return {"RISCV", "riscv"};
    case filter_ia64:
      return {"IA64", "ia64"};
    case filter_ppc:
      return {"PPC", "ppc"};
    case filter_sparc:
      return {"SPARC", "sparc"};
    default:
      return {"None", nullptr};
  }
}

std::string filter_name(const param_record& record) {
  if (record.filter_id == filter_delta) return format_text("Delta:%d", record.delta_distance);
  return filter_of(record.filter_id).name;
}

// The codec's name and its parameter text, as the header shows them.
std::pair<std::string, std::string> codec_name(const param_record& record) {
  const std::string lzma_parameters = format_text("lc%d:lp%d:pb%d", record.lc, record.lp, record.pb);
  switch (record.codec_id) {
    case codec_lzma:
      return {"LZMA", lzma_parameters};
    case codec_bzip2:
      return {"Bzip2", ""};
    case codec_deflate:
      return {"Deflate", ""};
    case codec_ppmd:
      return {"PPMd", format_text("o%d", record.lc)};
    default:
      return {"LZMA2", lzma_parameters};
  }
}

}  // namespace

std::uint64_t print_group_header(group_context& group) {
  const std::filesystem::path list_file = group.paths().list_file(group.entry.list_number);
  std::ifstream file(list_file, std::ios::binary);
  if (!file)
    throw archive_error("cannot read the list file \"" + path_text(list_file) + "\" of group " +
                        std::to_string(group.number));
  const std::string lines((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

  const param_record& record = group.entry.record;
  const std::int32_t level = group.settings().ignore_level;
  std::string header =
      format_text("============================\n[%" PRIu32 "/%" PRIu32 "] Filter: ", group.number, group.group_count);
  header += filter_name(record) + " | Compression: ";
  if (level > 3) {
    header += "Ignored | Advanced: Ignored (will re-evaluate)";
  } else {
    const auto [name, parameters] = codec_name(record);
    header += name + " | Advanced: " + (level == 0 ? parameters : "Ignored (will re-evaluate)");
  }
  header += "\n-----------------------------\nFiles:\n";

  // Long lines are shown, and counted, in pieces of at most 1023 characters.
  std::uint64_t file_count = 0;
  split_into_pieces(lines, [&](std::string_view piece) {
    header += piece;
    ++file_count;
  });
  group.archive.out.print(header);
  return file_count;
}

void set_filter_part(group_context& group) {
  const param_record& record = group.entry.record;
  const filter_part filter = filter_of(record.filter_id);
  group.filter_prefix.clear();
  if (filter.method != nullptr) {
    group.filter_prefix = record.filter_id == filter_delta ? format_text("delta:%d -m1=", record.delta_distance)
                                                           : std::string(filter.method) + " -m1=";
  }
  group.mf_off = filter.method == nullptr;
  group.bcj2_streams_args.clear();
  if (record.filter_id == filter_bcj2) group.bcj2_streams_args = default_bcj2_streams_args(group.settings());
}

}  // namespace qm
