// "/cluster" outside a Slurm allocation: the program stops before it touches anything.
// (Inside one, scripts/test-slurm.sh runs it on a real one-node cluster.)
#include <gtest/gtest.h>

#include <cstdlib>

#include "helpers/programs.h"
#include "helpers/temp_folder.h"

namespace qm {
namespace {

using namespace qm::testing;

TEST(Cluster, OutsideAnAllocationStopsAtOnceAndWritesNothing) {
  if (std::getenv("SLURM_JOB_ID") != nullptr) GTEST_SKIP() << "runs inside a Slurm job: this test needs to run outside one";
  REQUIRE_ARCHIVER();
  temp_folder work;
  write_file(work / "a.txt", std::string(3000, 'a') + "\n");
  make_archive(work / "in.7z", work.path(), {"a.txt"});
  const std::vector<std::string> before = folder_names(work.path());
  const std::string checksum = file_checksum(work / "in.7z");
  // Also when an archive comes before the switch: nothing is rebuilt half-way.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"/cluster", "in"}, {"/j2", "/cluster:64", "in"}, {"in", "/cluster", "in"}, {"/q", "/cluster", "in"}}) {
    const program_output result = run_quillmark(args, work.path());
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_NE(result.err.find("ERROR: /cluster sends archiver runs to a Slurm allocation, but the program does not "
                              "run in one (no SLURM_JOB_ID)"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out.find("-----------------"), std::string::npos) << "an input was started: " << result.out;
    EXPECT_EQ(folder_names(work.path()), before);
    EXPECT_EQ(file_checksum(work / "in.7z"), checksum);
  }
}

}  // namespace
}  // namespace qm
