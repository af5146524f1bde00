// cpu_affinity.h on Windows: the process's affinity mask (its processor group).
#include "cpu_affinity.h"

#include <windows.h>

#include <algorithm>
#include <bitset>
#include <thread>

namespace inspect::platform {

unsigned affinityCpus() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace inspect::platform
