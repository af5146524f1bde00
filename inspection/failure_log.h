// The failure log of findcircles: one line holding the frame path per error caught
// after the grey conversion began.
#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace quenlar {

// Fixed path of the log. On Windows it is on drive D:; elsewhere it is the
// relative path under the working directory, written only where a folder named
// "D:" exists.
inline constexpr const char* failureLogPath = "D:/1.log";

// Appends `framePath` and a line end (CR LF on Windows, LF elsewhere) to the
// log, creating it when missing. The line is whole or absent: it is written
// under an exclusive lock that every appender, in any thread or process, holds
// for its line, and a write that stops short is cut back off at once. A log
// that cannot be opened or written is passed over silently.
void appendFailureLog(const std::string& framePath);

// The answer to an error caught in findcircles: the log line, then the smoothed
// grey frame saved to `framePath`. Nothing raised by the save leaves this function.
void answerFailure(const std::string& framePath, const cv::Mat& smoothedGreyFrame) noexcept;

}  // namespace quenlar
