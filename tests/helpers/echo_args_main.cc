// A stand-in for the archiver in the runner's tests. Writes back every argument it
// received, as UTF-8 and each followed by a NUL byte, on standard output; on standard
// error, in the same form, the folder it runs in and how many bytes its standard input
// held. Exits with the number of arguments. Given "--linger" as its only argument, it then
// waits a minute before it exits, as a long run does.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/archive_paths.h"
#include "platform/startup.h"

namespace {

void write_word(std::FILE* stream, const std::string& word) {
  std::fwrite(word.data(), 1, word.size(), stream);
  std::fputc('\0', stream);
}

}  // namespace

int main(int argc, char** argv) {
  const qm::process_startup startup(argc, argv);
  for (const auto& argument : startup.arguments()) write_word(stdout, argument);
  std::fflush(stdout);
  long long input_bytes = 0;
  while (std::fgetc(stdin) != EOF) ++input_bytes;
  write_word(stderr, qm::path_text(std::filesystem::current_path()));
  write_word(stderr, std::to_string(input_bytes));
  std::fflush(stderr);
  if (startup.arguments() == std::vector<std::string>{"--linger"}) std::this_thread::sleep_for(std::chrono::minutes(1));
  return static_cast<int>(startup.arguments().size());
}
