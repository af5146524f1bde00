#include "atomic_file.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

namespace inspect {

bool replaceFile(const std::string& path, std::string_view bytes) {
    // A name no other thread, nor (by the clock) another process, is using.
    static std::atomic<unsigned long> counter{0};
    const std::string temporary =
        path + ".tmp-" + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()) % 1000000) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000000) + "-" +
        std::to_string(counter++);
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = std::fclose(out) == 0 && ok;
    std::error_code error;
    if (ok) std::filesystem::rename(temporary, path, error);  // replaces `path`, on Windows too
    if (ok && !error) return true;
    std::remove(temporary.c_str());
    return false;
}

}  // namespace inspect
