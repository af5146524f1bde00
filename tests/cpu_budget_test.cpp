// The CPUs a batch takes for its thread budget: the cgroup quota on the
// process's path, read from fixture trees of cgroup v1 and v2 files laid out as
// a live system, a container and a Slurm step show them, and the budget made
// of it and the affinity.
#include "cpu_budget.h"

#include "named_case.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using inspect::cgroupCpuQuota;
using inspect::CpuQuota;
using testing_support::ScratchFolder;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

// Mount lines of the hierarchies as /proc/self/mountinfo gives them.
const char* const v1Mounts = "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
                             "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
                             "35 32 0:32 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
                             "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// In a mount line the fourth field is the part of the hierarchy that is mounted and the fifth is
// the mount point. Here the part is /, so a process's cgroup path is appended to /sys/fs/cgroup
// unchanged.
const char* const v2Mounts = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
// A container's view: the hierarchy's root shown is the container's own cgroup.
const char* const containerV1Mounts =
    "700 690 0:30 /docker/abc /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
// The mounted part is /kubepods/pod1, so that prefix has to come off the process's path before the
// rest is looked up: /kubepods/pod1/c2 is found at /sys/fs/cgroup/c2, and the pod's own limit at
// /sys/fs/cgroup.
const char* const containerV2Mounts = "700 690 0:26 /kubepods/pod1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";

// One fixture tree and the quota expected from it. The paths in `files` and `folder` have no
// leading slash because the test puts its own root before them.
struct QuotaCase : testing_support::NamedCase {
    std::string mountinfo;
    std::string cgroup;                                      // /proc/self/cgroup
    std::vector<std::pair<std::string, std::string>> files;  // below the root
    std::optional<unsigned> cpus;                            // none: no quota
    // Compared only when a quota is expected; the rows without one leave it empty.
    std::string folder;                                      // where it comes from, below the root
};

// A folder's quota is quota divided by period, rounded up: 250000 / 100000 is 2.5 and gives 3, and
// 50000 / 100000 gives 1. The smallest along the path wins, and its folder is reported: with 2
// CPUs on /a and 8 on /a/b the answer is 2 from /a. In the hybrid row the v1 path gives 6 and the
// v2 path gives 2, so the v2 folder is named.
const QuotaCase quotaCases[] = {
    {{"v1NoQuotaAnywhere"},
     v1Mounts,
     "4:cpu,cpuacct:/user.slice\n3:cpuset:/\n0::/user.slice\n",
     {{"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/user.slice/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu,cpuacct/user.slice/cpu.cfs_period_us", "100000\n"}},
     std::nullopt,
     ""},
    {{"v1QuotaOnTheOwnFolderRoundedUp"},
     v1Mounts,
     "4:cpu,cpuacct:/slurm/job7\n0::/\n",
     {{"sys/fs/cgroup/cpu,cpuacct/slurm/job7/cpu.cfs_quota_us", "250000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/slurm/job7/cpu.cfs_period_us", "100000\n"}},
     3u,
     "sys/fs/cgroup/cpu,cpuacct/slurm/job7"},
    {{"v1SmallestOnThePathWinsAParentsToo"},
     v1Mounts,
     "4:cpu,cpuacct:/a/b\n",
     {{"sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_quota_us", "200000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/a/b/cpu.cfs_quota_us", "800000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/a/b/cpu.cfs_period_us", "100000\n"}},
     2u,
     "sys/fs/cgroup/cpu,cpuacct/a"},
    {{"v1FolderOffThePathIsNotRead"},
     v1Mounts,
     "4:cpu,cpuacct:/a\n",
     {{"sys/fs/cgroup/cpu,cpuacct/other/cpu.cfs_quota_us", "100000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/other/cpu.cfs_period_us", "100000\n"}},
     std::nullopt,
     ""},
    {{"v1QuotaOfAnotherControllerIsNotACpuQuota"},
     "35 32 0:32 / /sys/fs/cgroup/cpuset rw - cgroup cgroup rw,cpuset\n",
     "3:cpuset:/a\n",
     {{"sys/fs/cgroup/cpuset/a/cpu.cfs_quota_us", "100000\n"},
      {"sys/fs/cgroup/cpuset/a/cpu.cfs_period_us", "100000\n"}},
     std::nullopt,
     ""},
    {{"v1InAContainerWhoseRootIsItsCgroup"},
     containerV1Mounts,
     "5:cpu:/docker/abc\n",
     {{"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "150000\n"}, {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
     2u,
     "sys/fs/cgroup/cpu"},
    {{"v2CpuMax"},
     v2Mounts,
     "0::/system.slice/job.scope\n",
     {{"sys/fs/cgroup/system.slice/cpu.max", "max 100000\n"},
      {"sys/fs/cgroup/system.slice/job.scope/cpu.max", "400000 100000\n"}},
     4u,
     "sys/fs/cgroup/system.slice/job.scope"},
    {{"v2MaxEverywhereIsNoQuota"},
     v2Mounts,
     "0::/a\n",
     {{"sys/fs/cgroup/a/cpu.max", "max 100000\n"}},
     std::nullopt,
     ""},
    {{"v2BelowOneCpuIsOne"},
     v2Mounts,
     "0::/a\n",
     {{"sys/fs/cgroup/a/cpu.max", "50000 100000\n"}},
     1u,
     "sys/fs/cgroup/a"},
    {{"v2InAKubernetesPod"},
     containerV2Mounts,
     "0::/kubepods/pod1/c2\n",
     {{"sys/fs/cgroup/cpu.max", "300000 100000\n"}, {"sys/fs/cgroup/c2/cpu.max", "max 100000\n"}},
     3u,
     "sys/fs/cgroup"},
    {{"hybridTakesTheSmallerOfBoth"},
     v1Mounts,
     "4:cpu,cpuacct:/a\n0::/b\n",
     {{"sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_quota_us", "600000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/unified/b/cpu.max", "200000 100000\n"}},
     2u,
     "sys/fs/cgroup/unified/b"},
    {{"garbledFilesAreNoQuota"},
     v1Mounts,
     "4:cpu,cpuacct:/a\n0::/a\n",
     {{"sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_quota_us", "lots\n"},
      {"sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/unified/a/cpu.max", "100000\n"}},
     std::nullopt,
     ""},
    {{"noCgroupFilesAtAll"}, "", "", {}, std::nullopt, ""},
};

class CgroupQuota : public ::testing::TestWithParam<QuotaCase> {};

// Builds the case's tree under `root`, asks for the quota with that folder in place of /, and
// compares both the CPU count and the folder it came from. The machine's own cgroups therefore
// have no part in the expected result.
TEST_P(CgroupQuota, IsTheSmallestOnTheProcesssPath) {
    const ScratchFolder scratch(false);
    const QuotaCase& c = GetParam();
    fs::create_directories("root/proc/self");
    writeFile("root/proc/self/mountinfo", c.mountinfo);
    writeFile("root/proc/self/cgroup", c.cgroup);
    // Several files of a case often share a folder; create_directories accepts one that is already
    // there, so the rows may come in any order.
    for (const auto& [path, text] : c.files) {
        fs::create_directories(fs::path("root/" + path).parent_path());
        writeFile("root/" + path, text);
    }
    const std::optional<CpuQuota> quota = cgroupCpuQuota(scratch.file("root"));
    // This has to stop the test on a mismatch: past it, a quota that is present guarantees that
    // `*c.cpus` may be read.
    ASSERT_EQ(quota.has_value(), c.cpus.has_value());
    if (!quota) return;
    EXPECT_EQ(quota->cpus, *c.cpus);
    // The reported folder includes the root that was passed in, so the root is put before the
    // case's relative folder.
    EXPECT_EQ(quota->folder, scratch.file("root") + "/" + c.folder);
}

INSTANTIATE_TEST_SUITE_P(CpuBudget, CgroupQuota, ::testing::ValuesIn(quotaCases), testing_support::CaseName());

// The two parsers without any files: the v2 text holds quota and period together, the v1 texts
// come one from each file. Both are tried with and without the closing newline.
TEST(CpuBudget, QuotaTextsAreReadAsCpusRoundedUp) {
    EXPECT_EQ(inspect::cpusOfCpuMax("max 100000"), std::nullopt);
    // One microsecond above a whole CPU already counts as a second one; plain integer division
    // would give 1.
    EXPECT_EQ(inspect::cpusOfCpuMax("100001 100000\n"), 2u);
    // A period of zero means no quota, so it must be caught before the division.
    EXPECT_EQ(inspect::cpusOfCpuMax("100000 0"), std::nullopt);
    EXPECT_EQ(inspect::cpusOfCpuMax(""), std::nullopt);
    // v1 writes -1 for an unlimited group. Read as an unsigned number it would become a huge quota
    // instead of none.
    EXPECT_EQ(inspect::cpusOfQuota("-1\n", "100000\n"), std::nullopt);
    // A hundredth of a CPU still rounds up to 1, so a quota that exists never gives a budget of
    // zero.
    EXPECT_EQ(inspect::cpusOfQuota("1000\n", "100000\n"), 1u);
    EXPECT_EQ(inspect::cpusOfQuota("200000", "100000"), 2u);
    // A quota whose period could not be read is dropped as a whole, with no default period
    // assumed.
    EXPECT_EQ(inspect::cpusOfQuota("200000", ""), std::nullopt);
}

// First the smaller of the two limits, with a source text that says which one decided, then the
// division of that number among the jobs running side by side.
TEST(CpuBudget, TheFewerOfAffinityAndQuotaSharedOverTheJobs) {
    EXPECT_EQ(inspect::usableCpus(8, std::nullopt).cpus, 8u);
    EXPECT_EQ(inspect::usableCpus(8, CpuQuota{3, "/q"}).cpus, 3u);
    // The source names the quota's folder when the quota is the tighter limit, and leaves it out
    // below, where the affinity of 2 is smaller than the quota of 6.
    EXPECT_NE(inspect::usableCpus(8, CpuQuota{3, "/q"}).source.find("/q"), std::string::npos);
    // A quota above the affinity leaves the affinity.
    EXPECT_EQ(inspect::usableCpus(2, CpuQuota{6, "/q"}).cpus, 2u);
    EXPECT_EQ(inspect::usableCpus(2, CpuQuota{6, "/q"}).source.find("/q"), std::string::npos);
    // The share is rounded down: 15 / 2 gives 7, so two jobs use 14 threads and stay within the 15
    // CPUs. Rounding up would give 16.
    EXPECT_EQ(inspect::threadsPerJob(15, 2), 7u);
    EXPECT_EQ(inspect::threadsPerJob(4, 4), 1u);
    // 2 / 8 would be 0 and is raised to 1, so with more jobs than CPUs the total does exceed the
    // budget: 8 threads on 2 CPUs.
    EXPECT_EQ(inspect::threadsPerJob(2, 8), 1u);  // never none
}

}  // namespace
