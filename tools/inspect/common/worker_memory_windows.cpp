#include "worker_memory.h"

namespace inspect::platform {

// The Windows heap keeps freed blocks of a process for reuse on its own.
void keepFreedBuffersForReuse() {}

}  // namespace inspect::platform
