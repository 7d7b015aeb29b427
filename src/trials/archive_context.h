#pragma once
// What the per-file search and the group assembly share for one archive.
#include "archiver/archive_paths.h"
#include "archiver/console.h"
#include "archiver/search_settings.h"
#include "archiver/trial_engine.h"

namespace qm {

struct archive_context {
  const search_settings& settings;
  const archive_paths& paths;
  trial_engine& engine;
  console& out;
};

}  // namespace qm
