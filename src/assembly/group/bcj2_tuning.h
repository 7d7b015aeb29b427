#pragma once
// BCJ2's two secondary streams, tuned for one group.
#include "assembly/group/group_context.h"

namespace qm {

// Finds the fast bytes of BCJ2's two secondary streams and sets them in the chain.
void tune_bcj2_streams(group_context& group);

}  // namespace qm
