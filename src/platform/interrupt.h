#pragma once

namespace qm {

// From now on Ctrl-C (and SIGTERM on POSIX) stops every running archiver process at
// once; the runs report themselves interrupted and the program unwinds and cleans up.
void install_interrupt_handler();

}  // namespace qm
