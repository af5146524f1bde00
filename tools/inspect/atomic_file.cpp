#include "atomic_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace inspect {

bool replaceFile(const std::string& path, std::string_view bytes) {
    // One temporary name per file: a run killed while writing leaves PATH.new,
    // and the run that makes the file again writes over it and renames it away.
    const std::string temporary = path + ".new";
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
