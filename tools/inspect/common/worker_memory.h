// How a batch worker's allocator treats the large buffers of one photograph
// (the decoded frame, its grey copies, the encoder's rows). One implementation
// per system, worker_memory_posix.cpp and worker_memory_windows.cpp.
#pragma once

namespace inspect::platform {

// Keeps the memory of freed buffers in the process for the next photograph
// instead of giving it back to the system after each one: a 12-megapixel frame
// is then not a fresh mapping, page-faulted in anew, every time. For a worker
// process only; the library never changes its host's allocator.
void keepFreedBuffersForReuse();

}  // namespace inspect::platform
