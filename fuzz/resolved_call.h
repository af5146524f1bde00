// What the call an input describes was asked to do, every argument resolved,
// and the small checks that every export's checks use.
#pragma once

#include "call_input.h"
#include "fuzz_support.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

namespace fuzz {

// Never read by the library; an address that faults if it were.
inline const void* const spare = reinterpret_cast<const void*>(std::uintptr_t{0xDEAD0000});

// Stops the run with `what` unless `holds`.
void require(bool holds, const std::string& what);

// A path given, not null and not empty.
bool named(const char* path);
// A written file: a plain file at the path (the links to /dev/full are not).
bool fileAt(const char* path);

// What the call was asked to do, with every argument resolved.
struct Call {
    const CallInput& input;
    const char* photograph;
    OutputPath output;
    OutputPath frame;
    bool frameIsOutput;
    bool loads;
    int cropX;
    int cropY;
    std::int32_t halfSize;
    std::int32_t saveFrame;
    bool logWritable;        // the "D:" folder is there and the log can take a line
    bool logReadable;        // the log is a file, not the link to /dev/full
    std::string earlierLog;  // what the log holds before the call

    explicit Call(const CallInput& in)
        : input(in),
          photograph(photographPathOf(in.file)),
          output(outputPathOf(in.outputPath)),
          frame(framePathOf(in.framePath, in.outputPath)),
          frameIsOutput(fuzz::frameIsOutput(in.framePath)),
          loads(photographLoads(in.file)),
          cropX(marginValue(in.cropX, in.width)),
          cropY(marginValue(in.cropY, in.height)),
          halfSize(halfSizeValue(in.halfSize)),
          saveFrame(saveFrameValue(in.saveFrame)),
          logWritable(logFolder() == LogFolder::present || logFolder() == LogFolder::earlierLine ||
                      logFolder() == LogFolder::fragment),
          logReadable(logFolder() != LogFolder::full),
          earlierLog(logFolder() == LogFolder::earlierLine ? earlierLogLine
                     : logFolder() == LogFolder::fragment  ? logFragment
                                                           : "") {}

    LogFolder logFolder() const { return static_cast<LogFolder>(input.logFolder); }

    // The margin view lies inside the photograph (an unreadable one is empty).
    bool marginsFit() const {
        if (!loads) return cropX == 0 && cropY == 0;
        return cropX >= 0 && cropY >= 0 && cropX <= input.width && cropY <= input.height;
    }
    // The margin view holds no pixel: the grey conversion raises.
    bool viewEmpty() const { return !loads || cropX == input.width || cropY == input.height; }
    cv::Size frameSize() const { return {input.width - cropX, input.height - cropY}; }
    // The log after one line: what it held, a line end after a fragment, then
    // the frame path and its line end.
    std::string logAfterOneLine() const {
        const std::string repair = logFolder() == LogFolder::fragment ? "\n" : "";
        return earlierLog + repair + (frame.text ? frame.text : "") + "\n";
    }
    // The log gained something (it is read only when it is a file).
    bool logChanged() const {
        if (!logReadable) return false;
        return earlierLog.empty() ? exists(logPath) : readAll(logPath) != earlierLog;
    }
};

// No failure-log line: no log file, or the link to /dev/full still in its place.
bool logUntouched(const Call& call);

// The record as the exports start it: status -1, score -1.0, radius -1.
bool initialRecord(const InspectionResult& r);

}  // namespace fuzz
