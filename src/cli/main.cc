#include <clocale>

#include "archiver/console.h"
#include "archiver/interrupt.h"
#include "archiver/runner.h"
#include "cli/app.h"
#include "cli/startup.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const qm::process_startup startup(argc, argv);
  qm::install_interrupt_handler();
  qm::console out;
  qm::process_runner runner;
  return qm::run_program(startup.program_name(), startup.arguments(), runner, out);
}
