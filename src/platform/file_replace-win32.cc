#include "platform/file_replace.h"

#include <windows.h>

#include "platform/file_utils.h"

namespace qm {

bool replace_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
  // A file just written is often held open a moment longer by someone else: a virus scanner
  // or an indexer reading the new archive, or (under wine) the ended archiver's handles.
  // Windows then refuses the rename with a sharing or access error, so it is tried again for
  // a few seconds before the failure counts. Replacing in one call (rather than deleting the
  // destination first) leaves no name pending deletion to block the rename.
  DWORD pause_ms = 10;
  DWORD waited_ms = 0;
  for (;;) {
    if (MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD error = GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
    if (!held || waited_ms >= 5000 || is_folder(destination)) return false;  // a folder is never replaced
    Sleep(pause_ms);
    waited_ms += pause_ms;
    if (pause_ms < 500) pause_ms *= 2;
  }
}

}  // namespace qm
