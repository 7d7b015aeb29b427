#include "platform/startup.h"

namespace qm {

// Arguments arrive as the bytes the user gave, UTF-8 on every current system.
process_startup::process_startup(int argc, char** argv)
    : program_name_(argc > 0 ? argv[0] : "quillmark"), arguments_(argv + (argc > 0 ? 1 : 0), argv + argc) {}

process_startup::~process_startup() = default;

}  // namespace qm
