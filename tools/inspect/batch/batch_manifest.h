// The manifest beside a batch's summary: what the batch was run on and with, so
// that --resume can tell it is finishing the same batch and merge that shards
// belong together. A few "key value" lines of text:
//
//   quenlar-inspect batch manifest 1
//   photos 1200                  every input of the batch, not only the shard's
//   inputs 5f0e3c4b9a1d2e77      fingerprint of the input paths in input order
//   crop-x 0                     the settings that shape the outputs
//   crop-y 0
//   save-frame no
//   caption1 "{index}"
//   caption2 "{name}"
//   shard 1/4                    only for a shard
#pragma once

#include "shard.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace inspect {

struct BatchManifest {
    std::size_t photos = 0;
    std::string inputs;                                         // fingerprint
    std::vector<std::pair<std::string, std::string>> settings;  // key, value, in order
    Shard shard;
};

// 64-bit FNV-1a over the paths, in order, each byte for byte: 16 hex digits.
std::string inputsFingerprint(const std::vector<std::string>& photos);

std::string manifestText(const BatchManifest& manifest);

// False when `text` is not a manifest of this form.
bool parseManifest(const std::string& text, BatchManifest& manifest);

// What two manifests differ in apart from their shard ("photos", "inputs", a
// setting's key), or "" when they describe the same batch.
std::string manifestDifference(const BatchManifest& a, const BatchManifest& b);

// That difference in the user's terms: "the photographs", "--crop-x", ...
std::string differenceText(const std::string& difference);

}  // namespace inspect
