/*
 * Writes and reads the text that records which photographs and settings a batch has, and names the
 * first point where two such records differ. After a fixed first line, each line is a key, a space
 * and a value. The keys photos, inputs and shard fill members of their own, and any other key is
 * kept as a setting in file order. manifestDifference gives back a bare key, which differenceText
 * turns into words for a message.
 */
#include "batch_manifest.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace inspect {

namespace {

constexpr const char* firstLine = "quenlar-inspect batch manifest 1";

// Takes plain digits only: 12x stops early, and a sign, a leading space or a number too large for
// size_t is refused.
bool parseCount(const std::string& text, std::size_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && stop == end && error == std::errc();
}

}  // namespace

std::string inputsFingerprint(const std::vector<std::string>& photos) {
    // This is 64-bit FNV-1a, byte by byte. It depends on the order of the photographs as well as
    // on their paths.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    auto add = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    };
    for (const std::string& photo : photos) {
        for (const char c : photo) add(static_cast<unsigned char>(c));
        // Without this byte the lists ab, c and a, bc would give the same hash.
        add(0);  // a path never holds a NUL byte, so the list reads back one way only
    }
    // 16 hexadecimal digits, padded with zeros, and the closing NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string manifestText(const BatchManifest& manifest) {
    std::string text = std::string(firstLine) + "\n";
    text += "photos " + std::to_string(manifest.photos) + "\n";
    text += "inputs " + manifest.inputs + "\n";
    for (const auto& [key, value] : manifest.settings) text += key + " " + value + "\n";
    if (manifest.shard.sharded) text += "shard " + manifest.shard.text() + "\n";
    return text;
}

bool parseManifest(const std::string& text, BatchManifest& manifest) {
    manifest = BatchManifest{};
    std::size_t start = 0;
    bool first = true, photos = false, inputs = false;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) return false;  // cut short
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            if (line != firstLine) return false;
            first = false;
            continue;
        }
        // Only the first space divides the line, so a value may hold spaces but a key may not.
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) return false;
        const std::string key = line.substr(0, space);
        const std::string value = line.substr(space + 1);
        if (key == "photos") {
            if (!parseCount(value, manifest.photos)) return false;
            photos = true;
        } else if (key == "inputs") {
            manifest.inputs = value;
            inputs = true;
        } else if (key == "shard") {
            const std::size_t slash = value.find('/');
            std::size_t k = 0, n = 0;
            // k counts from 0: 2/3 is the last of three shards, and 3/3 is refused.
            if (slash == std::string::npos || !parseCount(value.substr(0, slash), k) ||
                !parseCount(value.substr(slash + 1), n) || n == 0 || k >= n)
                return false;
            manifest.shard = Shard{k, n, true};
        } else {
            manifest.settings.emplace_back(key, value);
        }
    }
    // Empty text never enters the loop and fails here because `first` is still true.
    return !first && photos && inputs;
}

// The shard is left out, so the shards of one batch compare equal and give an empty string.
// Settings are compared by position: the same ones in another order count as a difference.
std::string manifestDifference(const BatchManifest& a, const BatchManifest& b) {
    if (a.photos != b.photos) return "photos";
    if (a.inputs != b.inputs) return "inputs";
    for (std::size_t i = 0; i < a.settings.size() || i < b.settings.size(); ++i) {
        // One list has run out, so the other's extra key is the difference.
        if (i >= a.settings.size()) return b.settings[i].first;
        if (i >= b.settings.size() || a.settings[i] != b.settings[i]) return a.settings[i].first;
    }
    return std::string();
}

std::string differenceText(const std::string& difference) {
    return difference == "photos" || difference == "inputs" ? "the photographs" : "--" + difference;
}

}  // namespace inspect
