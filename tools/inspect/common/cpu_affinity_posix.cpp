// cpu_affinity.h on Linux.
#include "cpu_affinity.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace inspect::platform {

// The mask is allocated for 4096 CPUs because sched_getaffinity fails when the buffer is smaller
// than the kernel's mask. A count of 0 means failure and leads to the fallback.
unsigned affinityCpus() {
    constexpr int most = 4096;
    cpu_set_t* set = CPU_ALLOC(most);
    const std::size_t size = CPU_ALLOC_SIZE(most);
    unsigned count = 0;
    if (set != nullptr) {
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) count = static_cast<unsigned>(CPU_COUNT_S(size, set));
        CPU_FREE(set);
    }
    return count > 0 ? count : std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace inspect::platform
