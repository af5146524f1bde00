#include "call_checks.h"

#include "fuzz_support.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>
#include <set>

namespace fuzz {
namespace {

namespace fs = std::filesystem;

// Never read by the library; an address that faults if it were.
const void* const spare = reinterpret_cast<const void*>(std::uintptr_t{0xDEAD0000});

std::set<std::string> treeOf(const fs::path& folder) {
    std::set<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        entries.insert(fs::relative(entry.path(), folder).string());
    }
    return entries;
}

void require(bool holds, const std::string& what) {
    if (!holds) fail(what);
}

bool named(const char* path) { return path != nullptr && *path != '\0'; }
// A written file: a plain file at the path (the links to /dev/full are not).
bool fileAt(const char* path) {
    struct stat info;
    return named(path) && ::lstat(path, &info) == 0 && S_ISREG(info.st_mode);
}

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
bool logUntouched(const Call& call) {
    return call.logReadable ? !call.logChanged() : fs::is_symlink(logPath);
}

bool initialRecord(const InspectionResult& r) {
    return r.status == -1 && r.score == -1.0 && r.radius == -1;
}

// Decodes the file at `path` into `image`, reusing its buffer: under
// AddressSanitizer every fresh large block costs its pages' faults, and the
// checks decode a few megabytes for every input.
const cv::Mat& decoded(const char* path, int flags, cv::Mat& image) {
    // Unsigned: OpenCV's WebP decoder refuses a buffer of signed bytes.
    static std::vector<unsigned char> bytes;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    bytes.resize(file ? static_cast<std::size_t>(file.tellg()) : 0);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (bytes.empty()) {
        image.release();
        return image;
    }
    cv::imdecode(bytes, flags, &image);
    return image;
}

// The smoothed grey frame: the margin view of the photograph as loaded, upside
// down, grey, blurred 3 x 3 and median-filtered.
const cv::Mat& expectedFrame(const Call& call) {
    static cv::Mat photograph;
    static cv::Mat flipped;
    static cv::Mat frame;
    decoded(call.photograph, cv::IMREAD_COLOR, photograph);
    cv::flip(photograph(cv::Rect(cv::Point(call.cropX, call.cropY), call.frameSize())), flipped, 0);
    cv::cvtColor(flipped, frame, cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(frame, frame, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
    cv::medianBlur(frame, flipped, 3);
    return flipped;
}

void checkFrameFile(const Call& call) {
    static cv::Mat read;
    static cv::Mat saved;
    decoded(call.frame.text, cv::IMREAD_UNCHANGED, read);
    saved = read;
    require(!saved.empty(), std::string("the frame file does not decode: ") + call.frame.text);
    require(saved.size() == call.frameSize(), "the saved frame is not the size of the margin view");
    if (!call.frame.lossless) return;
    // A grey BMP may read back as three equal channels.
    static cv::Mat grey;
    if (saved.channels() == 3) {
        cv::cvtColor(saved, grey, cv::COLOR_BGR2GRAY);
        saved = grey;
    }
    require(saved.type() == CV_8UC1, "the saved frame is not 8-bit grey");
    require(cv::norm(saved, expectedFrame(call), cv::NORM_INF) == 0,
            "the saved frame is not the smoothed grey frame");
}

void checkImageFile(const OutputPath& path, cv::Size size, int channels, const char* what) {
    static cv::Mat image;
    const cv::Mat& written = decoded(path.text, cv::IMREAD_UNCHANGED, image);
    require(!written.empty(), std::string(what) + " does not decode");
    require(written.size() == size, std::string(what) + " has the wrong size");
    const std::string name = path.text;
    const bool keepsChannels = name.find(".png") != std::string::npos ||
                               name.find(".tiff") != std::string::npos;
    if (keepsChannels) require(written.channels() == channels, std::string(what) + " has the wrong channels");
}

std::string checkFindcircles(const Call& call) {
    const CallInput& in = call.input;
    const InspectionResult r = checkedRecord(recordBytesOf([&] {
        return findcircles(call.photograph, spare, spare, call.output.text, call.frame.text,
                           call.saveFrame, captionText(in.caption1), captionText(in.caption2),
                           call.cropX, call.cropY, call.halfSize);
    }));
    require(r.score == -1.0, "findcircles wrote a score");
    const bool logged = call.logChanged();
    if (logged) {
        require(readAll(logPath) == call.logAfterOneLine(),
                "the failure log did not gain one whole line holding the frame path");
    }
    const bool outputThere = fileAt(call.output.text);
    const bool frameThere = fileAt(call.frame.text);

    if (!call.marginsFit()) {
        require(initialRecord(r), "findcircles changed the record for margins outside the photograph");
        require(!logged && !outputThere && !frameThere, "findcircles wrote something for margins outside the photograph");
        return "findcircles stopped at the margins";
    }
    // Without its folder the failure log cannot be written; the rest of the
    // failure path still runs.
    if (!call.logWritable) require(!logged, "a failure-log line without the log's folder");
    if (call.viewEmpty()) {
        require(initialRecord(r), "findcircles changed the record for an empty frame");
        require(logged || !call.logWritable, "an empty frame left no failure-log line");
        require(!outputThere && !frameThere, "findcircles wrote a file for an empty frame");
        return "findcircles empty frame";
    }

    const cv::Size frame = call.frameSize();
    if (r.radius != -1) {
        require(r.radius >= 530 && r.radius <= 670, "findcircles radius outside 530 to 670");
        require(2 * r.radius <= std::min(frame.width, frame.height),
                "findcircles accepted a disc square larger than the frame");
        const bool sideFits = call.halfSize >= 1 && call.halfSize < (1 << 30);
        const bool frameRequested = call.saveFrame == 1;
        const bool succeeds = sideFits && call.output.fate == PathFate::written &&
                              (!frameRequested || call.frame.fate == PathFate::written);
        const cv::Size closeUp(sideFits ? 2 * call.halfSize : 0, sideFits ? 2 * call.halfSize : 0);
        if (succeeds) {
            require(r.status == 1, "findcircles failed although every step could succeed");
            require(!logged, "a successful findcircles wrote the failure log");
            require(outputThere, "findcircles success without its close-up");
            if (call.frameIsOutput && frameRequested) {
                checkFrameFile(call);  // written second, over the close-up
                return "findcircles success";
            }
            checkImageFile(call.output, closeUp, 1, "the close-up");
            if (frameRequested) {
                require(frameThere, "findcircles success without the requested frame");
                checkFrameFile(call);
            } else if (!call.frameIsOutput) {
                require(!frameThere, "findcircles saved a frame nobody asked for");
            }
            return "findcircles success";
        }
        require(r.status == -1, "findcircles success although a step had to fail");
        require(logged || !call.logWritable, "findcircles failed after acceptance without a failure-log line");
        if (call.frameIsOutput) {
            // The failure path saves the frame over whatever was written.
            require(outputThere == (call.frame.fate == PathFate::written), "the frame was not saved after the failure");
            if (outputThere) checkFrameFile(call);
        } else {
            const bool closeUpWritten = sideFits && call.output.fate == PathFate::written;
            require(outputThere == closeUpWritten, "the close-up is there or missing against the failure");
            if (outputThere) checkImageFile(call.output, closeUp, 1, "the close-up");
            require(frameThere == (call.frame.fate == PathFate::written), "the frame was not saved after the failure");
            if (frameThere) checkFrameFile(call);
        }
        return "findcircles failed after acceptance";
    }

    require(r.status == -1, "findcircles success without a radius");
    if (!call.frameIsOutput) require(!outputThere, "findcircles wrote a close-up without accepting a disc");
    if (logged) {
        require(frameThere == (call.frame.fate == PathFate::written), "the frame was not saved after the failure");
        if (frameThere) checkFrameFile(call);
        return "findcircles failed before acceptance";
    }
    if (!call.logWritable) {
        // A failure before acceptance and a failed search look alike now: the
        // frame is saved wherever it can be when saveFrame asks for it.
        if (frameThere) require(call.frame.fate == PathFate::written, "a frame where none can be written");
        if (call.saveFrame == 1 && call.frame.fate == PathFate::written) {
            require(frameThere, "the requested frame was not saved");
        }
        if (frameThere) checkFrameFile(call);
        return "findcircles no disc or failed, log folder missing";
    }
    // No circle, or the retry failed: frame saves only, none of them raising.
    require(!(call.frame.fate == PathFate::raises && call.saveFrame == 1),
            "a frame save that raises left no failure-log line");
    if (call.saveFrame == 1 && call.frame.fate == PathFate::written) {
        require(frameThere, "the requested frame was not saved after the search failed");
    }
    if (frameThere) {
        checkFrameFile(call);
        return "findcircles no disc, frame saved";
    }
    return "findcircles no disc, nothing saved";
}

std::string checkGetscore(const Call& call) {
    const InspectionResult r = checkedRecord(recordBytesOf([&] {
        return getscore(call.photograph, spare, spare, call.output.text, call.input.captionNumber,
                        call.cropX, call.cropY);
    }));
    require(r.radius == -1, "getscore wrote a radius");
    require(logUntouched(call), "getscore wrote the failure log");
    const bool outputThere = fileAt(call.output.text);
    if (!call.marginsFit() || call.viewEmpty()) {
        require(initialRecord(r), "getscore changed the record without a frame to search");
        require(!outputThere, "getscore wrote a file without a frame to search");
        return "getscore stopped before the search";
    }
    if (r.status == 1) {
        require(r.score >= 0.0 && r.score <= 255.0, "getscore score outside 0 to 255");
        require(call.output.fate == PathFate::written, "getscore success on a path that cannot be written");
        require(outputThere, "getscore success without its file");
        static cv::Mat image;
        const cv::Mat& square = decoded(call.output.text, cv::IMREAD_UNCHANGED, image);
        require(!square.empty() && square.rows == square.cols, "the scored square is not square");
        const cv::Size frame = call.frameSize();
        require(square.rows >= 2 * 530 && square.rows <= 2 * 670 && square.rows % 2 == 0 &&
                    square.rows <= std::min(frame.width, frame.height),
                "the scored square's side is not twice a radius of the band inside the frame");
        checkImageFile(call.output, square.size(), 3, "the scored square");
        return "getscore success";
    }
    require(r.score == -1.0, "getscore failure with a score");
    require(!outputThere, "getscore failure wrote its file");
    return "getscore no score";
}

std::string checkGetStruct1(const Call& call) {
    getStruct1(call.photograph, call.output.text);
    require(logUntouched(call), "getStruct1 wrote the failure log");
    const bool outputThere = fileAt(call.output.text);
    if (!call.loads) {
        require(!outputThere, "getStruct1 wrote a file for an unreadable photograph");
        return "getStruct1 nothing written";
    }
    require(outputThere == (call.output.fate == PathFate::written),
            "getStruct1's file is there or missing against its path");
    if (!outputThere) return "getStruct1 nothing written";
    checkImageFile(call.output, cv::Size(call.input.width, call.input.height), 3,
                   "the marked photograph");
    return "getStruct1 overlay written";
}

// The ratio the written behaviour defines: the share of the image's bytes,
// every channel of every pixel, that binarising at 60 makes 255.
double expectedRatio(const cv::Mat& image) {
    cv::Mat binarised;
    cv::threshold(image, binarised, 60, 255, cv::THRESH_BINARY);
    const cv::Mat bytes = binarised.reshape(1);
    return double(cv::countNonZero(bytes)) / (double(bytes.rows) * double(bytes.cols));
}

std::string checkCalcRatio(const Call& call) {
    // As the library loads it: a file OpenCV refuses (an oversized header raises)
    // is an empty photograph.
    cv::Mat photograph;
    try {
        if (call.photograph != nullptr) photograph = cv::imread(call.photograph, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        photograph.release();
    }
    cv::Mat image;
    if (!photograph.empty()) {
        switch (static_cast<RatioImage>(call.input.ratioImage)) {
            case RatioImage::asLoaded: image = photograph; break;
            case RatioImage::grey: cv::cvtColor(photograph, image, cv::COLOR_BGR2GRAY); break;
            case RatioImage::greyWindow: {
                cv::Mat grey;
                cv::cvtColor(photograph, grey, cv::COLOR_BGR2GRAY);
                image = grey(cv::Rect(grey.cols / 4, grey.rows / 4, (grey.cols + 1) / 2, (grey.rows + 1) / 2));
                break;
            }
            case RatioImage::wideIntegers: photograph.convertTo(image, CV_32S); break;
        }
    }
    const cv::Mat before = image.clone();
    const double ratio = calcRatio(image);
    require(image.empty() || cv::norm(image, before, cv::NORM_INF) == 0, "calcRatio changed the caller's pixels");
    if (image.empty() || image.depth() == CV_32S) {
        require(std::isnan(ratio), "calcRatio of an empty or 32-bit matrix is not NaN");
        return "calcRatio NaN";
    }
    require(ratio == expectedRatio(image), "calcRatio is not the share of bytes above 60");
    return "calcRatio ratio";
}

std::string checkConvertString(const Call& call) {
    double value;
    std::memcpy(&value, &call.input.number, sizeof value);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%g", value);
    require(convertString(value) == expected, std::string("convertString is not the %g text ") + expected);
    return "convertString text";
}

}  // namespace

void resetWorkingFolder(const CallInput& input) {
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name == "sub") {
            for (const fs::directory_entry& inner : fs::directory_iterator(entry.path())) {
                fs::remove_all(inner.path());
            }
        } else if (name != "blocker" && name != fullOutputLink && name != fullFrameLink) {
            fs::remove_all(entry.path());
        }
    }
    fs::create_directories("sub");
    if (!exists("blocker")) std::ofstream("blocker") << "a file, not a folder\n";
    for (const char* link : {fullOutputLink, fullFrameLink}) {
        if (!fs::is_symlink(link)) fs::create_symlink("/dev/full", link);
    }
    switch (static_cast<LogFolder>(input.logFolder)) {
        case LogFolder::present: fs::create_directories("D:"); break;
        case LogFolder::missing: break;
        case LogFolder::aFile: std::ofstream("D:") << "a file where the log's folder should be\n"; break;
        case LogFolder::full:
            fs::create_directories("D:");
            fs::create_symlink("/dev/full", logPath);
            break;
        case LogFolder::earlierLine:
        case LogFolder::fragment:
            fs::create_directories("D:");
            std::ofstream(logPath, std::ios::binary)
                << (input.logFolder == std::uint8_t(LogFolder::earlierLine) ? earlierLogLine : logFragment);
            break;
    }
}

std::string callAndCheck(const CallInput& input) {
    const Call call(input);
    const std::set<std::string> before = treeOf(".");
    std::string outcome;
    switch (input.target) {
        case Target::findcircles: outcome = checkFindcircles(call); break;
        case Target::getscore: outcome = checkGetscore(call); break;
        case Target::getStruct1: outcome = checkGetStruct1(call); break;
        case Target::calcRatio: outcome = checkCalcRatio(call); break;
        case Target::convertString: outcome = checkConvertString(call); break;
    }
    // Nothing but the output, the frame and the log may appear, and nothing that
    // was there may go: no temporary file left behind, no file in a wrong place.
    const std::set<std::string> after = treeOf(".");
    for (const char* link : {fullOutputLink, fullFrameLink}) {
        require(fs::is_symlink(link) && fs::read_symlink(link) == "/dev/full",
                std::string("the call replaced the link ") + link);
    }
    for (const std::string& entry : before) {
        require(after.count(entry) == 1, "the call removed " + entry);
    }
    for (const std::string& entry : after) {
        if (before.count(entry) == 1) continue;
        const bool allowed = (named(call.output.text) && entry == call.output.text) ||
                             (input.target == Target::findcircles &&
                              ((named(call.frame.text) && entry == call.frame.text) ||
                               entry == logPath));
        require(allowed, "the call left " + entry);
    }
    return outcome;
}

}  // namespace fuzz
