#include "cpu_budget.h"

#include "number_from_text.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

namespace inspect {

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Empty parts are kept, so /a/b gives an empty part, a and b, and empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

bool holds(const std::vector<std::string>& items, const std::string& wanted) {
    return std::find(items.begin(), items.end(), wanted) != items.end();
}

// A quota of 150000 over a period of 100000 gives 249999 / 100000, which is 2 CPUs. Zero or
// negative values mean no limit, as with the -1 that cgroup v1 uses.
std::optional<unsigned> quotientRoundedUp(std::int64_t quota, std::int64_t period) {
    if (quota <= 0 || period <= 0) return std::nullopt;
    return static_cast<unsigned>(std::max<std::int64_t>(1, (quota + period - 1) / period));
}

// A mounted cgroup hierarchy that can limit the CPU time: its mount point and
// the folder inside it that the mount shows as its root.
struct CpuHierarchy {
    bool v2 = false;
    std::string mountPoint;
    std::string mountRoot;
};

std::vector<CpuHierarchy> cpuHierarchies(const std::string& mountinfo) {
    std::vector<CpuHierarchy> found;
    std::istringstream lines(mountinfo);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream before(line.substr(0, dash)), after(line.substr(dash + 3));
        std::string id, parent, device, root, mountPoint, type, source, options;
        if (!(before >> id >> parent >> device >> root >> mountPoint) || !(after >> type >> source >> options))
            continue;
        if (type == "cgroup2") {
            found.push_back({true, mountPoint, root});
        } else if (type == "cgroup" && holds(split(options, ','), "cpu")) {
            found.push_back({false, mountPoint, root});
        }
    }
    return found;
}

// This process's cgroup path in a hierarchy, from proc/self/cgroup's lines
// "ID:CONTROLLERS:PATH" (v2's line has ID 0 and no controllers).
std::optional<std::string> cgroupPath(const std::string& cgroups, bool v2) {
    std::istringstream lines(cgroups);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const bool matches =
            v2 ? line.compare(0, first, "0") == 0 && controllers.empty() : holds(split(controllers, ','), "cpu");
        if (matches) return trimmed(line.substr(second + 1));
    }
    return std::nullopt;
}

std::optional<unsigned> folderQuota(const std::string& folder, bool v2) {
    if (v2) return cpusOfCpuMax(fileText(folder + "/cpu.max"));
    return cpusOfQuota(fileText(folder + "/cpu.cfs_quota_us"), fileText(folder + "/cpu.cfs_period_us"));
}

}  // namespace

// The text max 100000 gives no value, while 50000 100000 gives 1.
std::optional<unsigned> cpusOfCpuMax(const std::string& text) {
    std::istringstream fields(text);
    std::string quota, period;
    std::int64_t q = 0, p = 0;
    if (!(fields >> quota >> period) || quota == "max" || !numberFromText(quota, q) || !numberFromText(period, p)) {
        return std::nullopt;
    }
    return quotientRoundedUp(q, p);
}

std::optional<unsigned> cpusOfQuota(const std::string& quota, const std::string& period) {
    std::int64_t q = 0, p = 0;
    // The files' contents end in a newline, which is trimmed before the number is read.
    if (!numberFromText(trimmed(quota), q) || !numberFromText(trimmed(period), p)) return std::nullopt;
    return quotientRoundedUp(q, p);
}

std::optional<CpuQuota> cgroupCpuQuota(const std::string& root) {
    // An empty base for the live system keeps the joined paths from starting with two slashes.
    const std::string base = root == "/" ? std::string() : root;
    const std::string cgroups = fileText(base + "/proc/self/cgroup");
    std::optional<CpuQuota> smallest;
    for (const CpuHierarchy& hierarchy : cpuHierarchies(fileText(base + "/proc/self/mountinfo"))) {
        const std::optional<std::string> path = cgroupPath(cgroups, hierarchy.v2);
        if (!path) continue;
        // The path is from the hierarchy's root; the mount shows mountRoot of it.
        std::string inside = *path;
        // Inside a container the mount may show just part of the hierarchy: with mountRoot
        // /docker/ab, the path /docker/ab/job becomes /job below the mount point.
        if (hierarchy.mountRoot != "/" && inside.compare(0, hierarchy.mountRoot.size(), hierarchy.mountRoot) == 0) {
            inside = inside.substr(hierarchy.mountRoot.size());
        }
        std::vector<std::string> levels;
        for (const std::string& part : split(inside, '/')) {
            if (!part.empty()) levels.push_back(part);
        }
        // From the process's own folder up to the mount point.
        for (std::size_t depth = levels.size() + 1; depth-- > 0;) {
            std::string folder = base + hierarchy.mountPoint;
            for (std::size_t i = 0; i < depth; ++i) folder += "/" + levels[i];
            const std::optional<unsigned> cpus = folderQuota(folder, hierarchy.v2);
            // The strict comparison keeps the first folder found on a tie, which within one
            // hierarchy is the deepest.
            if (cpus && (!smallest || *cpus < smallest->cpus)) smallest = CpuQuota{*cpus, folder};
        }
    }
    return smallest;
}

// A quota is named as the source only when it is lower than the affinity: 8 CPUs with a quota of 2
// give 2, with a quota of 8 the affinity stands.
CpuCount usableCpus(unsigned affinity, const std::optional<CpuQuota>& quota) {
    CpuCount count;
    count.cpus = std::max(1u, affinity);
    count.source = "the process's CPU affinity";
    if (quota && quota->cpus < count.cpus) {
        count.cpus = quota->cpus;
        count.source = "the CPU quota of the cgroup " + quota->folder;
    }
    return count;
}

// The division rounds down so that the jobs together stay within the CPUs: 8 for 3 jobs gives 2
// threads. With more jobs than CPUs the result is raised to 1, and no jobs gives the full count.
unsigned threadsPerJob(unsigned cpus, unsigned jobs) { return std::max(1u, jobs == 0 ? cpus : cpus / jobs); }

}  // namespace inspect
