// Small JPEG copies of the images a batch writes, for the report page: the long
// side scaled down to 160 pixels by pixel-area averaging, kept under thumbs/ in
// the output folder with the output's name and the extension .jpg.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace inspect {

constexpr int thumbnailLongSide = 160;
constexpr const char* thumbnailFolder = "thumbs";

// "thumbs/1-a-closeup.jpg" for the output "1-a-closeup.png".
std::string thumbnailName(const std::string& outputName);

// The JPEG bytes of `image` (8-bit grey, BGR or BGRA) scaled so that its long side
// is at most 160 pixels; an image already that small keeps its size. Empty when
// the image is empty or cannot be encoded.
std::vector<unsigned char> thumbnailJpeg(const cv::Mat& image);

// Writes the thumbnail of `image`, which the batch wrote to `outDir/outputName`,
// whole or not at all; for a caller that still holds the image, so it need not
// be read back. False when it could not be made.
bool writeThumbnail(const std::string& outDir, const std::string& outputName, const cv::Mat& image);

// Makes the thumbnail of the file `outDir/outputName` from the file, unless one
// at least as new as the file is there already. True when an up-to-date
// thumbnail is there afterwards; false when the file cannot be read as an image
// or the thumbnail cannot be written.
bool ensureThumbnail(const std::string& outDir, const std::string& outputName);

}  // namespace inspect
