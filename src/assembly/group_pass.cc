#include "assembly/assembly.h"

namespace qm {

std::filesystem::path group_pass(archive_context& context, group_table&) { return context.paths.best_archive(); }

}  // namespace qm
