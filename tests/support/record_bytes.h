// A returned InspectionResult as its 32 bytes, padding included, for holding
// records to what they should be byte for byte.
#pragma once

#include "quenlar.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace testing_support {

// The 32 bytes of a returned record, exactly as the callee wrote them into the
// caller's storage: the storage is filled with 0xA5 first and the record is
// built in it directly, so padding the callee left unset shows.
using RecordBytes = std::array<unsigned char, 32>;

template <typename Call>
RecordBytes recordBytesOf(Call&& call) {
    alignas(8) unsigned char storage[32];
    for (unsigned char& b : storage) b = 0xA5;
    new (storage) InspectionResult(call());
    RecordBytes bytes;
    for (std::size_t i = 0; i < 32; ++i) bytes[i] = storage[i];
    return bytes;
}

// The bytes a record with these field values has, padding and reserved zero.
inline RecordBytes expectedRecordBytes(std::int32_t status, double score, std::int32_t radius) {
    RecordBytes bytes{};
    std::memcpy(bytes.data() + 0, &status, 4);
    std::memcpy(bytes.data() + 8, &score, 8);
    std::memcpy(bytes.data() + 24, &radius, 4);
    return bytes;
}

}  // namespace testing_support
