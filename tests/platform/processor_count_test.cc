// What "/j" defaults to, from the texts the system gives: cgroup files, mount tables, Slurm's
// variables; and which limit wins.
#include "platform/processor_count.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

namespace fs = std::filesystem;

TEST(ProcessorCount, CpuQuotasReadAsProcessors) {
  struct row {
    const char* text;
    std::optional<double> quota;
  };
  for (const auto& [text, quota] : {row{"max 100000\n", std::nullopt}, row{"200000 100000\n", 2.0},
                                    row{"150000 100000", 1.5}, row{"50000 100000\n", 0.5},
                                    row{"", std::nullopt}, row{"200000\n", std::nullopt},
                                    row{"0 100000\n", std::nullopt}, row{"200000 0\n", std::nullopt},
                                    row{"-1 100000\n", std::nullopt}, row{"2e5 100000\n", std::nullopt}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(cgroup2_cpu_max(text), quota);
  }
  EXPECT_EQ(cgroup1_cfs_quota("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(cgroup1_cfs_quota("300000\n", "100000\n"), 3.0);
  EXPECT_EQ(cgroup1_cfs_quota("300000\n", ""), std::nullopt);
  // Part of a processor's time still keeps one busy; a part above a whole one, one more.
  EXPECT_EQ(quota_processors(0.5), 1u);
  EXPECT_EQ(quota_processors(2.0), 2u);
  EXPECT_EQ(quota_processors(2.5), 3u);
}

// The group's folder in its hierarchy, from what /proc/self/cgroup and mountinfo say on a
// cgroup v2 system, inside a container (its root is its own group), on a v1 system (the cpu
// controller mounted alone or with cpuacct) and a hybrid one.
TEST(ProcessorCount, TheCpuControllersFolderFromTheProcessGroupAndTheMounts) {
  struct row {
    const char* name;
    const char* cgroup;
    const char* mountinfo;
    std::vector<cgroup_folder> folders;
  };
  const row rows[] = {
      {"v2", "0::/user.slice/user-1000.slice/session-3.scope\n",
       "24 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
       "30 24 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n",
       {{"/sys/fs/cgroup/user.slice/user-1000.slice/session-3.scope", "/sys/fs/cgroup", true}}},
      {"v2 in a container", "0::/\n",
       "600 500 0:40 / /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup rw\n",
       {{"/sys/fs/cgroup", "/sys/fs/cgroup", true}}},
      {"v1, cpu with cpuacct, a container's root", "12:pids:/docker/abc\n4:cpu,cpuacct:/docker/abc\n1:name=systemd:/docker/abc\n",
       "700 690 0:50 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro,nosuid - cgroup cgroup rw,cpu,cpuacct\n"
       "701 690 0:51 /docker/abc /sys/fs/cgroup/pids ro,nosuid - cgroup cgroup rw,pids\n",
       {{"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu,cpuacct", false}}},
      {"v1, cpu alone, a group below the mount", "2:cpuacct:/\n1:cpu:/batch/job 7\n0::/\n",
       "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
       "38 36 0:34 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
       "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n",
       {{"/sys/fs/cgroup/cpu/batch/job 7", "/sys/fs/cgroup/cpu", false}, {"/sys/fs/cgroup/unified", "/sys/fs/cgroup/unified", true}}},
      // mountinfo writes a blank in a path as "\040"; optional fields stand before the dash.
      {"an escaped mount point", "0::/a\n",
       "30 24 0:26 / /mnt/c\\040groups rw shared:9 master:2 - cgroup2 none rw\n",
       {{"/mnt/c groups/a", "/mnt/c groups", true}}},
      // A group outside what is mounted has no folder here; no cgroup at all, none.
      {"outside the mount", "0::/elsewhere\n", "30 24 0:26 /mine /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", {}},
      {"no cgroup", "", "24 1 8:1 / / rw - ext4 /dev/sda1 rw\n", {}},
      {"a broken line", "0::/a\n", "30 24 0:26 / /sys/fs/cgroup rw cgroup2\n", {}},
  };
  for (const row& case_row : rows) {
    SCOPED_TRACE(case_row.name);
    const auto folders = cpu_cgroup_folders(case_row.cgroup, case_row.mountinfo);
    ASSERT_EQ(folders.size(), case_row.folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
      EXPECT_EQ(folders[i].folder, case_row.folders[i].folder);
      EXPECT_EQ(folders[i].mount, case_row.folders[i].mount);
      EXPECT_EQ(folders[i].v2, case_row.folders[i].v2);
    }
  }
}

TEST(ProcessorCount, TheSmallestLimitWinsAndIsNamed) {
  struct row {
    processor_limits limits;
    unsigned usable;
    const char* limited_by;
  };
  for (const auto& [limits, usable, limited_by] : {
           row{{16, std::nullopt, std::nullopt, std::nullopt}, 16, ""},
           row{{16, 16, std::nullopt, std::nullopt}, 16, ""},
           row{{16, 2, std::nullopt, std::nullopt}, 2, "the affinity mask"},
           row{{16, 8, 2.0, std::nullopt}, 2, "the CPU quota"},
           row{{16, 2, 2.0, std::nullopt}, 2, "the affinity mask"},  // of equals the first
           row{{16, 4, 0.5, std::nullopt}, 1, "the CPU quota"},
           row{{16, 8, 32.0, 3}, 3, "SLURM_CPUS_PER_TASK"},
           row{{16, 2, std::nullopt, 4}, 2, "the affinity mask"},
           row{{0, std::nullopt, std::nullopt, std::nullopt}, 1, ""},
       }) {
    const processor_count count = combine_limits(limits);
    EXPECT_EQ(count.usable, usable);
    EXPECT_EQ(count.limited_by, limited_by);
    EXPECT_EQ(count.machine, std::max(1u, limits.machine));
  }
}

TEST(ProcessorCount, SlurmCountsOnlyInsideAJob) {
  EXPECT_EQ(slurm_cpus_per_task("42", "4"), 4u);
  EXPECT_EQ(slurm_cpus_per_task(nullptr, "4"), std::nullopt);
  EXPECT_EQ(slurm_cpus_per_task("", "4"), std::nullopt);
  EXPECT_EQ(slurm_cpus_per_task("42", nullptr), std::nullopt);
  EXPECT_EQ(slurm_cpus_per_task("42", "0"), std::nullopt);
  EXPECT_EQ(slurm_cpus_per_task("42", "4(x2)"), std::nullopt);
}

}  // namespace
}  // namespace qm
