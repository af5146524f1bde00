// The number of CPUs the process may run on, as the system's affinity mask
// says (what taskset, Slurm and docker --cpuset-cpus set). One implementation
// per system, cpu_affinity_posix.cpp and cpu_affinity_windows.cpp.
#pragma once

namespace inspect::platform {

// At least 1; the processors the system reports when the mask cannot be read.
unsigned affinityCpus();

}  // namespace inspect::platform
