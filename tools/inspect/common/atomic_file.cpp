#include "atomic_file.h"

#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace inspect {

// The error_code overload keeps rename from throwing, so callers see failure only through the
// result and problem.
bool replaceFile(const std::string& from, const std::string& to, std::string& problem) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error) problem = "cannot rename " + from + " to " + to + ": " + error.message();
    return !error;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, Flush flush, std::string& problem) {
    const std::string temporary = path + ".new";
    std::FILE* out = platform::openFile(temporary, "wb");
    if (out == nullptr) {
        problem = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const bool synced = flush == Flush::none || platform::syncFile(out);
    const bool closed = std::fclose(out) == 0;
    if (written && synced && closed && replaceFile(temporary, path, problem)) return true;
    if (!(written && synced && closed)) problem = "cannot write " + temporary;
    std::remove(temporary.c_str());
    return false;
}

}  // namespace inspect
