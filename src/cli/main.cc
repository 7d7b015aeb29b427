#include <clocale>

#include "output/console.h"
#include "platform/interrupt.h"
#include "platform/runner.h"
#include "cli/app.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const qm::process_startup startup(argc, argv);
  qm::install_interrupt_handler();
  qm::console out;
  qm::process_runner runner;
  return qm::run_program(startup.program_name(), startup.arguments(), runner, out);
}
