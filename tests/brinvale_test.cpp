// getStructTest11 of libBrinvale, loaded at run time and bound by name as the host
// binds it, with the record declared the host's way: one signed 32-bit integer
// returned by value.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <dlfcn.h>

namespace {

struct HostBmpData {
    int32_t x;
};
static_assert(sizeof(HostBmpData) == 4, "the host's view of bmp_data is 4 bytes");

using GetStructTest11Fn = HostBmpData (*)();

GetStructTest11Fn boundGetStructTest11() {
    static const GetStructTest11Fn function = [] {
        void* handle = dlopen(BRINVALE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", BRINVALE_LIBRARY_PATH, dlerror());
            std::abort();
        }
        void* symbol = dlsym(handle, "getStructTest11");
        if (symbol == nullptr) {
            std::fprintf(stderr, "libBrinvale has no export getStructTest11\n");
            std::abort();
        }
        return reinterpret_cast<GetStructTest11Fn>(symbol);
    }();
    return function;
}

std::array<unsigned char, 4> bytesOf(HostBmpData record) {
    std::array<unsigned char, 4> bytes;
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// Each case runs in a process of its own, so this is the first call after loading.
TEST(Brinvale, FirstCallReturnsOneAsBytes01000000) {
    const HostBmpData record = boundGetStructTest11()();
    EXPECT_EQ(record.x, 1);
    EXPECT_EQ(bytesOf(record), (std::array<unsigned char, 4>{0x01, 0x00, 0x00, 0x00}));
}

TEST(Brinvale, ManyThreadsAtOnceAllGetOne) {
    const GetStructTest11Fn getStructTest11 = boundGetStructTest11();
    constexpr int threadCount = 16;
    constexpr int callsPerThread = 1000;
    std::atomic<bool> go{false};
    std::atomic<int> ones{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            int mine = 0;
            for (int i = 0; i < callsPerThread; ++i) {
                const HostBmpData record = getStructTest11();
                mine += bytesOf(record) == std::array<unsigned char, 4>{0x01, 0x00, 0x00, 0x00};
            }
            ones += mine;
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(ones.load(), threadCount * callsPerThread);
}

}  // namespace
