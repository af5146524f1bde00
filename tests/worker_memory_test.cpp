// A batch worker's allocator keeps a photograph's large buffers for the next
// one: a second frame of the same size takes no fresh pages from the system.
// (Each case runs in a process of its own, so the setting stays in it.)
#include "worker_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <sys/resource.h>
#endif

// AddressSanitizer brings an allocator of its own, which glibc's settings do
// not reach.
#if defined(__SANITIZE_ADDRESS__)
#define QUENLAR_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENLAR_OWN_ALLOCATOR 1
#endif
#endif

namespace {

#if defined(__GLIBC__)
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The minor page faults of filling and freeing a buffer of `bytes`, the size
// of a 12-megapixel frame and more than any mapping threshold of glibc.
long faultsOfOneFrame(std::size_t bytes) {
    const long before = minorFaults();
    void* frame = std::malloc(bytes);
    if (frame == nullptr) return -1;
    // A byte in every kilobyte, written through a volatile pointer so that the
    // compiler keeps the writes (and the allocation).
    volatile unsigned char* pixels = static_cast<unsigned char*>(frame);
    for (std::size_t at = 0; at < bytes; at += 1024) pixels[at] = 0x5a;
    std::free(frame);
    return minorFaults() - before;
}
#endif

TEST(WorkerMemory, TheNextFrameReusesTheFreedOnesPages) {
#if defined(QUENLAR_OWN_ALLOCATOR)
    GTEST_SKIP() << "the sanitizer's allocator is not glibc's";
#elif defined(__GLIBC__)
    inspect::platform::keepFreedBuffersForReuse();
    const std::size_t bytes = std::size_t{48} << 20;
    const long first = faultsOfOneFrame(bytes);
    const long second = faultsOfOneFrame(bytes);
    ASSERT_GT(first, 0);
    // Pages of a fresh mapping fault in one by one (a few thousand here); the
    // reused heap's are already there.
    EXPECT_LT(second, first / 8) << "first frame " << first << " faults, second " << second;
#else
    GTEST_SKIP() << "the Windows heap keeps freed blocks on its own";
#endif
}

}  // namespace
