// The built Quenlar library, loaded at run time and bound by export name, as the
// host binds it.
#pragma once

#include "quenlar.h"
#include "quenlar_exports.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace testing_support {

// The signatures come from the library's header; nothing of it is linked.
using QuenlarLibrary = quenlar_binding::QuenlarExports;

// Loaded once per test program from the build's libQuenlar, or from the file
// the environment variable QUENLAR_TEST_LIBRARY names; fails the test program
// when it cannot be loaded or a name is missing.
const QuenlarLibrary& quenlar();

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
RecordBytes expectedRecordBytes(int32_t status, double score, int32_t radius);

}  // namespace testing_support
