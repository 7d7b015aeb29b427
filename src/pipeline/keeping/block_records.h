#pragma once
// The sizes of the block stage's measuring trials, kept in the records file as each trial
// ends, so that a run that goes on from an interrupted one runs none of them again and makes
// the same decisions.
#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/keeping/run_records.h"
#include "trials/trial_engine.h"

namespace qm {

// What decides a trial's size, as one key: the archiver, every argument but the archive it
// writes and the list file it reads, and in the list file's place the files it names, each
// with its content hash. Nothing for a trial that reads no list file, or a file that cannot
// be read: such a trial is neither recalled nor kept.
std::optional<std::string> trial_size_key(const trial& work, run_records& records);

// The memo of the block stage's size-only series (not of its assembly, which needs the
// archives). Keeping a size is worth a rerun's time only: a size that cannot be written is
// given up (and every later one), never the stage.
class block_trial_memo : public trial_memo {
 public:
  explicit block_trial_memo(run_records& records) : records_(records) {}
  std::optional<std::string> key_of(const trial& work) override;
  std::optional<std::uint64_t> recall(const std::string& key) override;
  void keep(const std::string& key, std::uint64_t size) override;
  // Why sizes stopped being kept, once one could not be written.
  const std::optional<std::string>& keep_failure() const { return keep_failure_; }

 private:
  run_records& records_;
  std::optional<std::string> keep_failure_;
};

}  // namespace qm
