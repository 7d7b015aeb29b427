#pragma once
// A shard of a 7z archive: it searches its share of the files, records them and makes no
// archive.
#include "pipeline/road/input_run.h"

namespace qm {

void run_shard(input_run& input);

}  // namespace qm
