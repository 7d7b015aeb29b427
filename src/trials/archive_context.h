#pragma once
// What the per-file search and the group assembly share for one archive.
#include "base/archive_paths.h"
#include "output/console.h"
#include "sevenzip/search_settings.h"
#include "trials/trial_engine.h"

namespace qm {

struct archive_context {
  const search_settings& settings;
  const archive_paths& paths;
  trial_engine& engine;
  console& out;
};

}  // namespace qm
