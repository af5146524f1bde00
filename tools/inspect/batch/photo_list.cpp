/*
 * Reads a list of photograph paths, from a file or standard input, into memory whole and then
 * splits it into lines. Reading and splitting are separate, so text from elsewhere can be split by
 * the same rules.
 */
#include "photo_list.h"

#include "usage_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace inspect {

std::vector<std::string> photoListLines(const std::string& text) {
    std::vector<std::string> paths;
    // A byte-order mark, which some editors put before UTF-8 text, is not part
    // of the first path.
    const std::string byteOrderMark = "\xEF\xBB\xBF";
    // compare looks at no more than the text has, so a text shorter than the mark just does not
    // match.
    std::size_t start = text.compare(0, byteOrderMark.size(), byteOrderMark) == 0 ? byteOrderMark.size() : 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line end still counts.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) paths.push_back(line);
        start = end + 1;
    }
    return paths;
}

std::vector<std::string> readPhotoList(const std::string& file) {
    const bool standardInput = file == "-";
    const std::string name = standardInput ? std::string("standard input") : "the list " + file;
    std::FILE* in = standardInput ? stdin : std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        throw UsageError("cannot read " + name + ": " + std::strerror(errno));
    }
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    // Cleared so that an error left by an earlier call is not reported as this one's.
    errno = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(in) != 0;
    // Kept before fclose, which may change errno.
    const int error = errno;
    if (!standardInput) std::fclose(in);
    if (failed) {
        throw UsageError("cannot read " + name + ": " + std::strerror(error ? error : EIO));
    }
    return photoListLines(text);
}

}  // namespace inspect
