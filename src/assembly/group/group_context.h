#pragma once
// What the routines that add one group share: the group, its method switches, and the
// archive that holds the groups before it.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/archive_paths.h"
#include "search/grouping.h"
#include "search/record.h"
#include "sevenzip/method_chain.h"
#include "trials/archive_context.h"

namespace qm {

// What a group's update runs read: the settings, the paths, and the group's list file and
// size. Building a run needs no more.
struct group_source {
  const search_settings& settings;
  const archive_paths& paths;
  const group_entry& entry;
};

struct group_context {
  group_context(archive_context& archive_, const group_entry& entry_, std::uint32_t group_count_)
      : archive(archive_), entry(entry_), record(entry_.record), group_count(group_count_) {}

  archive_context& archive;
  const group_entry& entry;  // its list number is its position in the table, from 1
  // The record the routines tune as they go, from the entry's (its first file's): the
  // re-evaluation's winner for the fast bytes that follow, the parameters a codec cycle's
  // LZMA turn starts from, a checkpoint's. It lives as long as the group's turn in the pass;
  // what the group's archive holds is its kept chain.
  param_record record;
  std::uint32_t group_count = 1;
  // The archive that holds the groups added before this one; empty for the first group.
  // Trials read it and write their result to an archive of their own, so no trial ever
  // changes it.
  std::filesystem::path earlier_groups;
  // The group's filter, BCJ2's streams as tuned, and the codec of the latest routine.
  method_chain chain{{}, codec_method::single(codec_lzma), {}};
  // A trial of the group failed. The failure may not come again (a full disk, a killed run),
  // so the group's result may be worse than a run without it makes: nothing from here on is
  // kept for a resume.
  bool lost_a_trial = false;
  // The chain of the trial whose archive is the best archive now.
  std::optional<method_chain> kept_chain;

  const archive_paths& paths() const { return archive.paths; }
  const search_settings& settings() const { return archive.settings; }
  group_source source() const { return {archive.settings, archive.paths, entry}; }
};

}  // namespace qm
