#include "failure_log.h"

#include <opencv2/imgcodecs.hpp>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quenlar {

void appendFailureLog(const std::string& framePath) {
#if defined(_WIN32)
    // A handle with append access only: the system moves to the end and writes in
    // one step, so lines from several processes stay whole.
    const std::string line = framePath + "\r\n";
    HANDLE log = CreateFileA(failureLogPath, FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(log);
#else
    const std::string line = framePath + "\n";
    const int log = ::open(failureLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (log < 0) {
        return;
    }
    // O_APPEND places the whole write at the end of the file at once.
    const ssize_t written = ::write(log, line.data(), line.size());
    static_cast<void>(written);
    ::close(log);
#endif
}

void answerFailure(const std::string& framePath, const cv::Mat& smoothedGreyFrame) noexcept {
    try {
        appendFailureLog(framePath);
    } catch (...) {
        // Building the line can only fail for want of memory; the save still follows.
    }
    try {
        cv::imwrite(framePath, smoothedGreyFrame);
    } catch (...) {
        // An empty or unknown frame path, or an empty frame: nothing to save.
    }
}

}  // namespace quenlar
