/*
 * Turns a batch's description into a small text file and back, and compares two such descriptions.
 * manifestText and parseManifest are a pair: a line one writes must be one the other reads. The
 * photographs enter only as a count and a hash, so a comparison can tell that the list changed but
 * not which path did.
 */
#include "batch_manifest.h"

#include "number_from_text.h"
#include "usage_error.h"

#include <cstdint>
#include <cstdio>

namespace inspect {

namespace {

constexpr const char* headerLine = "quenlar-inspect batch manifest 1";

}  // namespace

std::string inputsFingerprint(const std::vector<std::string>& photos) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    auto add = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    };
    for (const std::string& photo : photos) {
        for (const char c : photo) add(static_cast<unsigned char>(c));
        // Without the separator, the lists {"ab", "c"} and {"a", "bc"} would feed the same bytes
        // and get the same hash.
        add(0);  // a path never holds a NUL byte, so the list reads back one way only
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string manifestText(const BatchManifest& manifest) {
    std::string text = std::string(headerLine) + "\n";
    text += "photos " + std::to_string(manifest.photos) + "\n";
    text += "inputs " + manifest.inputs + "\n";
    for (const auto& [key, value] : manifest.settings) text += key + " " + value + "\n";
    if (manifest.shard.sharded) text += "shard " + manifest.shard.text() + "\n";
    return text;
}

// `manifest` is reset first and filled line by line, so after a false return it may hold part of
// the text. A last line without its newline is refused, and so is empty text, as `first` is then
// still true.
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
            if (line != headerLine) return false;
            first = false;
            continue;
        }
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) return false;
        const std::string key = line.substr(0, space);
        // Only the first space divides the line, so a value may hold spaces, as in a caption, but
        // a key may not.
        const std::string value = line.substr(space + 1);
        if (key == "photos") {
            if (!numberFromText(value, manifest.photos)) return false;
            photos = true;
        } else if (key == "inputs") {
            manifest.inputs = value;
            inputs = true;
        } else if (key == "shard") {
            try {
                manifest.shard = parseShard(value);
            } catch (const UsageError&) {
                return false;
            }
        } else {
            manifest.settings.emplace_back(key, value);
        }
    }
    return !first && photos && inputs;
}

std::string manifestDifference(const BatchManifest& a, const BatchManifest& b) {
    if (a.photos != b.photos) return "photos";
    if (a.inputs != b.inputs) return "inputs";
    // Settings are compared by position, so the same pairs in another order count as a difference.
    // When one list is longer, its first extra key is returned: {crop-x} against {crop-x, crop-y}
    // gives "crop-y".
    for (std::size_t i = 0; i < a.settings.size() || i < b.settings.size(); ++i) {
        if (i >= a.settings.size()) return b.settings[i].first;
        if (i >= b.settings.size() || a.settings[i] != b.settings[i]) return a.settings[i].first;
    }
    return std::string();
}

std::string differenceText(const std::string& difference) {
    return difference == "photos" || difference == "inputs" ? "the photographs" : "--" + difference;
}

}  // namespace inspect
