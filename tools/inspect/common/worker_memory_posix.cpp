#include "worker_memory.h"

#include <cstdlib>  // for __GLIBC__

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace inspect::platform {

void keepFreedBuffersForReuse() {
#if defined(__GLIBC__)
    // glibc serves a block above its mapping threshold (at most 32 MiB) from a
    // mapping of its own and unmaps it on free. With no mappings, every block
    // comes from the heap, and a heap whose free top stays under 1 GiB is not
    // trimmed: a worker's frames of one photograph are the next one's.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace inspect::platform
