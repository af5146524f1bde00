/*
 * Checks the images a call wrote by decoding them again and stopping the run at the first
 * mismatch. The frame check rebuilds the expected frame from the photograph with its own OpenCV
 * steps and compares pixels; the other check looks at size and channels. Both decode through one
 * helper whose static buffers are reused from call to call, so these functions must not run
 * concurrently.
 */
#include "written_images.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace fuzz {
namespace {

// The smoothed grey frame: the margin view of the photograph as loaded, upside
// down, grey, blurred 3 x 3 and median-filtered.
const cv::Mat& expectedFrame(const Call& call) {
    // The result lives in a static image, so the returned reference holds this frame only until
    // the next call.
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

}  // namespace

const cv::Mat& decoded(const char* path, int flags, cv::Mat& image) {
    // Unsigned: OpenCV's WebP decoder refuses a buffer of signed bytes.
    static std::vector<unsigned char> bytes;
    // Opening at the end makes tellg give the file's length; a file that does not open counts as
    // zero bytes and yields an empty image.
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

void checkFrameFile(const Call& call) {
    static cv::Mat read;
    static cv::Mat saved;
    decoded(call.frame.text, cv::IMREAD_UNCHANGED, read);
    saved = read;
    require(!saved.empty(), std::string("the frame file does not decode: ") + call.frame.text);
    require(saved.size() == call.frameSize(), "the saved frame is not the size of the margin view");
    // Lossy formats change pixel values, so for them decoding and size are all that is checked.
    if (!call.frame.lossless) return;
    // A grey BMP may read back as three equal channels.
    static cv::Mat grey;
    if (saved.channels() == 3) {
        cv::cvtColor(saved, grey, cv::COLOR_BGR2GRAY);
        // Only the handle moves to the grey copy; `read` keeps its own buffer for the next decode.
        saved = grey;
    }
    require(saved.type() == CV_8UC1, "the saved frame is not 8-bit grey");
    // NORM_INF is the largest absolute difference, so zero means every pixel matches.
    require(cv::norm(saved, expectedFrame(call), cv::NORM_INF) == 0, "the saved frame is not the smoothed grey frame");
}

void checkImageFile(const OutputPath& path, cv::Size size, int channels, const char* what) {
    static cv::Mat image;
    const cv::Mat& written = decoded(path.text, cv::IMREAD_UNCHANGED, image);
    require(!written.empty(), std::string(what) + " does not decode");
    require(written.size() == size, std::string(what) + " has the wrong size");
    const std::string name = path.text;
    const bool keepsChannels = name.find(".png") != std::string::npos || name.find(".tiff") != std::string::npos;
    if (keepsChannels) require(written.channels() == channels, std::string(what) + " has the wrong channels");
}

}  // namespace fuzz
