// The affinity mask holds "/j"'s default: a child held to one processor, and to two, counts
// them; the program under taskset says so in its banner.
#include "platform/processor_count.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

namespace qm {
namespace {

#ifdef __linux__
// The processors of this process's mask, in order.
std::vector<int> processors_in_mask() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> processors;
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return processors;
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &set)) processors.push_back(i);
  }
  return processors;
}

// Forks a child that holds itself to `processors` and exits with what it counts.
int count_in_child(const std::vector<int>& processors) {
  const pid_t child = fork();
  if (child == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int processor : processors) CPU_SET(processor, &set);
    if (sched_setaffinity(0, sizeof(set), &set) != 0) _exit(255);
    const processor_count count = usable_processors();
    _exit(count.limited_by == "the affinity mask" || count.usable == count.machine ? static_cast<int>(count.usable) : 254);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ProcessorCountPosix, TheAffinityMaskHoldsTheCount) {
  const std::vector<int> mine = processors_in_mask();
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(count_in_child({mine[0]}), 1);
  if (mine.size() >= 2) {
    EXPECT_EQ(count_in_child({mine[0], mine[1]}), 2);
  }
  // Unheld (as this process is), the count is what the mask holds, within the machine's.
  const processor_count here = usable_processors();
  EXPECT_LE(here.usable, static_cast<unsigned>(mine.size()));
  EXPECT_GE(here.machine, here.usable);
}
#endif

}  // namespace
}  // namespace qm
