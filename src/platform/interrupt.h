#pragma once

namespace qm {

// From now on Ctrl-C (and SIGTERM and SIGHUP on POSIX) stops every running archiver process
// at once and ends any wait the main thread is in (opening or writing a file that blocks);
// the runs report themselves interrupted and the program unwinds and cleans up. A second
// one ends the program at once, with status 130, whatever it waits for.
void install_interrupt_handler();

}  // namespace qm
