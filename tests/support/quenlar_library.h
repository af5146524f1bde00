// The built Quenlar library, loaded at run time and bound by export name, as the
// host binds it.
#pragma once

#include "quenlar.h"
#include "quenlar_exports.h"
#include "record_bytes.h"

// calcRatio takes a cv::Mat by value and convertString gives a std::string.
#include <opencv2/core.hpp>

#include <string>

namespace testing_support {

// The signatures come from the library's header; nothing of it is linked.
using QuenlarLibrary = quenlar_binding::QuenlarExports;

// Loaded once per test program from the build's libQuenlar, or from the file
// the environment variable QUENLAR_TEST_LIBRARY names; fails the test program
// when it cannot be loaded or a name is missing.
const QuenlarLibrary& quenlar();

}  // namespace testing_support
