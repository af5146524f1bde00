// Writes the seed photographs of the fuzz run into the folder named on the
// command line: small drawn photographs in PNG, JPEG and BMP, some holding a
// disc that findcircles and getscore accept or that getStruct1 finds, so that
// mutations start from files that reach every stage.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A bright filled disc on a dark frame, without noise so that it compresses
// to a few kilobytes.
cv::Mat disc(cv::Size size, cv::Point centre, int radius) {
    cv::Mat photograph(size, CV_8UC3, cv::Scalar(20, 22, 18));
    cv::circle(photograph, centre, radius, cv::Scalar(230, 228, 232), cv::FILLED, cv::LINE_AA);
    return photograph;
}

cv::Mat noise(cv::Size size, int type) {
    cv::Mat image(size, type);
    cv::RNG rng(7);
    rng.fill(image, cv::RNG::UNIFORM, 0, type == CV_16UC1 ? 65535 : 255);
    return image;
}

struct Seed {
    std::string name;
    cv::Mat image;
    std::vector<int> parameters;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const cv::Mat accepted = disc({1300, 1300}, {650, 650}, 600);
    const cv::Mat overlay = disc({900, 900}, {450, 450}, 420);
    cv::Mat grey;
    cv::cvtColor(accepted, grey, cv::COLOR_BGR2GRAY);
    cv::Mat rgba;
    cv::cvtColor(noise({24, 16}, CV_8UC3), rgba, cv::COLOR_BGR2BGRA);

    const std::vector<Seed> seeds = {
        {"disc.png", accepted, {cv::IMWRITE_PNG_COMPRESSION, 9}},
        {"overlay.png", overlay, {cv::IMWRITE_PNG_COMPRESSION, 9}},
        {"grey-disc.png", grey, {cv::IMWRITE_PNG_COMPRESSION, 9}},
        {"small.png", noise({32, 24}, CV_8UC3), {}},
        {"grey16.png", noise({16, 16}, CV_16UC1), {}},
        {"rgba.png", rgba, {}},
        {"one-pixel.png", cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)), {}},
        {"disc.jpg", accepted, {cv::IMWRITE_JPEG_QUALITY, 40}},
        {"small.jpg", noise({32, 24}, CV_8UC3), {cv::IMWRITE_JPEG_QUALITY, 90}},
        {"grey.jpg", noise({16, 16}, CV_8UC1), {}},
        {"progressive.jpg", noise({40, 24}, CV_8UC3), {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
        {"restarts.jpg", noise({40, 24}, CV_8UC3), {cv::IMWRITE_JPEG_RST_INTERVAL, 1}},
        {"small.bmp", noise({20, 12}, CV_8UC3), {}},
        {"grey.bmp", noise({16, 8}, CV_8UC1), {}},
        {"one-pixel.bmp", cv::Mat(1, 1, CV_8UC3, cv::Scalar(200, 100, 50)), {}},
    };
    for (const Seed& seed : seeds) {
        const std::string path = folder + "/" + seed.name;
        if (!cv::imwrite(path, seed.image, seed.parameters)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    // A JPEG whose EXIF block (an APP1 segment after SOI) turns it a quarter:
    // orientation 6, one SHORT entry of the first directory, Intel byte order.
    std::vector<unsigned char> turned;
    cv::imencode(".jpg", noise({40, 24}, CV_8UC3), turned);
    const std::vector<unsigned char> exif = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0,    0, 'I', 'I',
                                             42,   0,    8, 0,  0,   0,   1,   0,   0x12, 1, 3,   0,
                                             1,    0,    0, 0,  6,   0,   0,   0,   0,    0, 0,   0};
    turned.insert(turned.begin() + 2, exif.begin(), exif.end());
    const std::string path = folder + "/exif-turned.jpg";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(turned.data(), 1, turned.size(), file) != turned.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
