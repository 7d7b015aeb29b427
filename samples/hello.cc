// A small program whose machine code the sample archive carries.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  long total = 0;
  for (int i = 1; i < argc; ++i) total += std::strtol(argv[i], nullptr, 10);
  std::printf("Hello from the Quillmark sample: %d arguments, sum %ld\n", argc - 1, total);
  return 0;
}
