// "/j"'s default under an affinity mask, as taskset or a batch system's binding sets it: the
// program counts the processors it may use, says so in its banner, and runs that many at once.
#include <sched.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/archive_paths.h"
#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace processors_e2e {

namespace fs = std::filesystem;
using namespace qm::testing;

#ifdef __linux__
// Holds this process, and so the programs it starts, to some of its processors while it lives.
class held_affinity {
 public:
  explicit held_affinity(std::size_t count) {
    CPU_ZERO(&before_);
    if (sched_getaffinity(0, sizeof(before_), &before_) != 0) return;
    cpu_set_t held;
    CPU_ZERO(&held);
    for (int i = 0; i < CPU_SETSIZE && held_count_ < count; ++i) {
      if (!CPU_ISSET(i, &before_)) continue;
      CPU_SET(i, &held);
      ++held_count_;
    }
    if (sched_setaffinity(0, sizeof(held), &held) != 0) held_count_ = 0;
  }
  ~held_affinity() {
    if (held_count_ > 0) sched_setaffinity(0, sizeof(before_), &before_);
  }
  held_affinity(const held_affinity&) = delete;
  held_affinity& operator=(const held_affinity&) = delete;
  std::size_t count() const { return held_count_; }

 private:
  cpu_set_t before_;
  std::size_t held_count_ = 0;
};

TEST(ProcessorsEndToEnd, UnderAMaskOfTwoTheDefaultIsTwoRunsAtOnce) {
  REQUIRE_ARCHIVER();
  temp_folder work;
  write_file(work / "in" / "notes.txt", "a few words, and a few words more\n");
  const fs::path report = work / "run.jsonl";
  const held_affinity held(2);
  ASSERT_GT(held.count(), 0u);
  const program_output result =
      run_quillmark({"/fast", "/nobcj2", "/nodelta", "/report:" + path_text(report), "in"}, work.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string count = std::to_string(held.count());
  const bool all = result.out.find("Processors: " + count + ", the default of /j#\n") != std::string::npos;
  const bool some = result.out.find("Processors: " + count + " of ") != std::string::npos &&
                    result.out.find("(the affinity mask), the default of /j#\n") != std::string::npos;
  EXPECT_TRUE(all || some) << result.out;
  std::ifstream stream(report);
  const nlohmann::json line = nlohmann::json::parse(stream);
  EXPECT_EQ(line["settings"]["jobs"], held.count());
}
#endif

}  // namespace processors_e2e
}  // namespace qm
