/*
 * Names a fixed install path without checking that it exists.
 */
#include "platform/default_archiver.h"

namespace qm {

std::string default_archiver_path() { return "c:\\program files\\7-zip\\7z.exe"; }

}  // namespace qm
