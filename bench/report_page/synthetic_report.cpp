// Writes the report of a made-up batch of N photographs (default 100 000) into a
// folder, to weigh the page and time how it opens (load_time.py). The rows look
// like a production day's: folder/date/IMG_nnnnnn.png names, about 3 in 100
// failing in each way a batch fails, radii and scores spread as real discs give
// them. Every row's images and thumbnails are real files (small ones, the same
// bytes for every row), so the browser loads real thumbnails.
//
//   synthetic_report DIR [N]
#include "output_endings.h"
#include "report.h"
#include "thumbnails.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> encoded(const cv::Mat& image, const char* extension) {
    std::vector<unsigned char> bytes;
    cv::imencode(extension, image, bytes);
    return bytes;
}

void writeBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: synthetic_report DIR [N]\n");
        return 2;
    }
    const std::string outDir = argv[1];
    const std::size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
    fs::create_directories(fs::path(outDir) / inspect::thumbnailFolder);

    cv::Mat disc(240, 240, CV_8UC3, cv::Scalar::all(20));
    cv::circle(disc, {120, 120}, 110, cv::Scalar::all(230), cv::FILLED, cv::LINE_AA);
    cv::Mat frame(280, 320, CV_8UC1, cv::Scalar(20));
    const auto discPng = encoded(disc, ".png"), framePng = encoded(frame, ".png");
    const auto discJpeg = inspect::thumbnailJpeg(disc), frameJpeg = inspect::thumbnailJpeg(frame);

    std::mt19937 random(7);
    std::normal_distribution<double> radius(600, 15), score(35, 4);
    std::uniform_int_distribution<int> outcome(0, 99);
    const int digits = static_cast<int>(std::to_string(count).size());
    std::vector<inspect::ReportRow> rows;
    std::vector<std::string> logLines;
    for (std::size_t i = 0; i < count; ++i) {
        char stem[64], prefix[96];
        std::snprintf(stem, sizeof stem, "IMG_%06zu", i + 1);
        std::snprintf(prefix, sizeof prefix, "%0*zu-%s", digits, i + 1, stem);
        const auto named = [&prefix](std::string_view ending) { return std::string(prefix) + std::string(ending); };
        inspect::ReportRow row;
        row.index = i + 1;
        row.photo =
            "line" + std::to_string(i % 4 + 1) + "/2024-05-" + std::to_string(i * 30 / count + 1) + "/" + stem + ".png";
        row.framePath = (fs::path(outDir) / named(inspect::frameEnding)).string();
        const int roll = outcome(random);
        if (roll == 0) {  // unreadable: logged, no frame
            logLines.push_back(row.framePath);
            row.findcirclesReason = row.scoreReason = "unreadable";
        } else if (roll == 1) {  // no disc: the frame is saved
            row.written = {named(inspect::frameEnding)};
            row.findcirclesReason = row.scoreReason = "no-circle";
        } else {
            row.findcirclesStatus = row.scoreStatus = 1;
            row.radius = static_cast<int>(radius(random));
            row.score = score(random);
            row.written = {named(inspect::closeUpEnding), named(inspect::scoreEnding)};
            if (roll == 2) {  // the close-up cannot be written: logged, frame saved
                row.findcirclesStatus = -1;
                row.findcirclesReason = "write-failed";
                row.written = {named(inspect::frameEnding), named(inspect::scoreEnding)};
                logLines.push_back(row.framePath);
            }
        }
        for (const std::string& name : row.written) {
            const std::string_view ending = inspect::frameEnding;
            const bool isFrame =
                name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
            writeBytes(fs::path(outDir) / name, isFrame ? framePng : discPng);
            writeBytes(fs::path(outDir) / inspect::thumbnailName(name), isFrame ? frameJpeg : discJpeg);
        }
        rows.push_back(std::move(row));
    }

    const auto start = std::chrono::steady_clock::now();
    const inspect::ReportOutcome report = inspect::writeReport(rows, outDir, logLines);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!report.written) {
        std::fprintf(stderr, "synthetic_report: %s\n", report.problem.c_str());
        return 1;
    }
    std::printf("%s: %zu rows, %ju bytes, %zu thumbnails, written in %.2f s\n", report.path.c_str(), count,
                static_cast<std::uintmax_t>(fs::file_size(report.path)), report.thumbnails, seconds);
    return 0;
}
