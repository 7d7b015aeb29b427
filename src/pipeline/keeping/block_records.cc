#include "pipeline/keeping/block_records.h"

#include <fstream>
#include <string>
#include <vector>

#include "base/archive_paths.h"
#include "base/content_hash.h"
#include "base/errors.h"
#include "sevenzip/list_file.h"

namespace qm {
namespace fs = std::filesystem;

std::optional<std::string> trial_size_key(const trial& work, run_records& records) {
  const std::vector<std::string>& args = work.request.args;
  if (args.empty() || !args.back().starts_with('@')) return std::nullopt;
  fs::path list = path_from_text(std::string_view(args.back()).substr(1));
  if (list.is_relative()) list = work.request.working_dir / list;
  const auto items = read_list_items(list);
  if (!items) return std::nullopt;
  std::string text = records.archiver() + '\n';
  for (std::size_t at = 0; at + 1 < args.size(); ++at) {
    if (at != work.target.index) text += args[at] + '\0';
  }
  text += '\n';
  for (const std::string& item : *items) {
    const auto content = records.content_of(item);
    if (!content) return std::nullopt;
    text += item + '\t' + *content + '\n';
  }
  return text_hash(text);
}

std::optional<std::string> block_trial_memo::key_of(const trial& work) { return trial_size_key(work, records_); }

std::optional<std::uint64_t> block_trial_memo::recall(const std::string& key) {
  return records_.recall_trial_size(key);
}

void block_trial_memo::keep(const std::string& key, std::uint64_t size) {
  if (keep_failure_) return;
  try {
    records_.keep_trial_size(key, size);
  } catch (const archive_error& failure) {
    keep_failure_ = failure.what();
  }
}

}  // namespace qm
