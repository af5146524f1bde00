// How many CPUs a batch may use and how many threads each of its workers'
// OpenCV takes from them. The CPUs are the fewer of the process's affinity and
// the smallest CPU quota of the cgroups on its path (cgroup v2 cpu.max, v1
// cpu.cfs_quota_us over cpu.cfs_period_us, rounded up): what taskset, Slurm,
// docker --cpus and Kubernetes' CPU limits give it.
#pragma once

#include <optional>
#include <string>

namespace inspect {

// A CPU quota and the cgroup folder that sets it.
struct CpuQuota {
    unsigned cpus = 0;
    std::string folder;  // as found under `root`
};

// The smallest quota on the path of this process's cgroups, read from the
// files under `root` ("/" on a live system; a fixture tree in tests):
// proc/self/cgroup, proc/self/mountinfo and the cgroup folders they name.
// None when no folder on the path limits the CPU time.
std::optional<CpuQuota> cgroupCpuQuota(const std::string& root);

// A cgroup v2 cpu.max ("max 100000", "150000 100000") or v1's quota and period
// files' contents as CPUs, rounded up; none for no limit or a text of another
// form.
std::optional<unsigned> cpusOfCpuMax(const std::string& text);
std::optional<unsigned> cpusOfQuota(const std::string& quota, const std::string& period);

struct CpuCount {
    unsigned cpus = 1;
    std::string source;  // in words, for the batch's first line
};

// The CPUs of the affinity `affinity`, lowered to a quota when there is one.
CpuCount usableCpus(unsigned affinity, const std::optional<CpuQuota>& quota);

// The threads of each of `jobs` workers sharing `cpus`: at least 1.
unsigned threadsPerJob(unsigned cpus, unsigned jobs);

}  // namespace inspect
