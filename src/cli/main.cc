#include <clocale>
#include <string>
#include <vector>

#include "archiver/console.h"
#include "archiver/errors.h"
#include "archiver/interrupt.h"
#include "archiver/run.h"
#include "cli/app.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  qm::install_interrupt_handler();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  qm::console out;
  qm::process_runner runner;
  return qm::run_program(argc > 0 ? argv[0] : "quillmark", arguments, runner, out);
}
