#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "platform/wide_text.h"
#include "platform/startup.h"

namespace qm {

// The narrow argv holds the arguments in the ANSI code page, which loses every letter
// outside it; the wide command line has them all.
process_startup::process_startup(int argc, char** argv) : program_name_(argc > 0 ? argv[0] : "quillmark") {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    if (count > 0) program_name_ = utf8_from_wide(wide[0]);
    for (int i = 1; i < count; ++i) arguments_.push_back(utf8_from_wide(wide[i]));
    LocalFree(wide);
  } else {
    arguments_.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  }
  // Every text we print is UTF-8 (archive and file names included).
  const UINT current = GetConsoleOutputCP();
  if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) previous_output_code_page_ = current;
}

process_startup::~process_startup() {
  if (previous_output_code_page_ != 0) SetConsoleOutputCP(previous_output_code_page_);
}

}  // namespace qm
