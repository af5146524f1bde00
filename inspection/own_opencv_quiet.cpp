// Built into the library only where it carries an OpenCV of its own (the
// self-contained Linux natives, the Windows DLL): that OpenCV's log, whose
// warnings (a photograph it cannot open, say) would land on the host's stderr,
// is silenced as the library loads. The host has no way to reach that copy of
// OpenCV, and the calls answer through their records and the failure log. An
// OPENCV_LOG_LEVEL set in the environment is left to rule, for whoever debugs.
// The library of the Debian package shares the system's OpenCV with its host
// and leaves the host's OpenCV settings alone, so this file is not in it.
#include <opencv2/core/utils/logger.hpp>

#include <cstdlib>

namespace quenlar {
namespace {

bool silenceOwnOpenCv() {
    const char* chosen = std::getenv("OPENCV_LOG_LEVEL");
    if (chosen != nullptr && *chosen != '\0') return false;
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    return true;
}

[[maybe_unused]] const bool silenced = silenceOwnOpenCv();

}  // namespace
}  // namespace quenlar
