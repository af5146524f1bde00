#include "hough_gradient.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace quenlar {
namespace {

// Radius bins per dp of radius, and so the width of the window of bins that
// counts the support of one radius.
constexpr int binsPerStep = 10;
// Vote steps are fixed point with 10 fraction bits.
constexpr int voteShift = 10;

// The arguments as the transform uses them.
struct Settings {
    float dp;
    float idp;
    float minDist;
    int cannyThreshold;
    int accThreshold;
    int minRadius;
    int maxRadius;
    int radiusBins;
};

// The edge pixels that vote, one bit each, rows padded to whole words.
struct EdgeBits {
    int rows = 0;
    int cols = 0;
    int words = 0;  // per row
    std::vector<std::uint64_t> bits;
    const std::uint64_t* row(int y) const { return bits.data() + static_cast<std::size_t>(y) * words; }
};

struct Candidate {
    cv::Vec3f circle;
    int votes;
};

// Most votes first; then the larger radius, the smaller x, the smaller y.
bool ranksBefore(const Candidate& a, const Candidate& b) {
    if (a.votes != b.votes) return a.votes > b.votes;
    if (a.circle[2] != b.circle[2]) return a.circle[2] > b.circle[2];
    if (a.circle[0] != b.circle[0]) return a.circle[0] < b.circle[0];
    return a.circle[1] < b.circle[1];
}

int countTrailingZeros(std::uint64_t word) { return __builtin_ctzll(word); }

bool anyOfEight(const uchar* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word != 0;
}

// Largest q with q * q <= n, for n >= 0.
std::int64_t floorSqrt(std::int64_t n) {
    auto q = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
    while (q * q > n) --q;
    while ((q + 1) * (q + 1) <= n) ++q;
    return q;
}

std::int64_t floorHalf(std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
std::int64_t ceilHalf(std::int64_t v) { return -floorHalf(-v); }

// Returns false where the own computation would not be exact, or where
// cv::HoughCircles reports an error: the caller hands those arguments on.
bool settingsFor(const cv::Mat& grey, double dp, double minDist, double cannyThreshold, double accThreshold,
                 int minRadius, int maxRadius, Settings& settings) {
    if (grey.empty() || grey.type() != CV_8UC1) return false;
    if (!(dp > 0) || !(minDist > 0) || !(cannyThreshold > 0) || !(accThreshold > 0)) return false;
    if (maxRadius < 0) return false;  // centres only
    settings.dp = std::max(static_cast<float>(dp), 1.f);
    if (settings.dp != std::floor(settings.dp) || settings.dp > 1024) return false;
    settings.idp = 1.f / settings.dp;
    settings.minDist = static_cast<float>(minDist);
    settings.cannyThreshold = cvRound(cannyThreshold);
    settings.accThreshold = cvRound(accThreshold);
    settings.minRadius = std::max(0, minRadius);
    if (maxRadius == 0) {
        maxRadius = std::max(grey.rows, grey.cols);
    } else if (maxRadius <= settings.minRadius) {
        maxRadius = settings.minRadius + 2;
    }
    settings.maxRadius = maxRadius;
    // Every squared distance up to the largest radius is then exact in float,
    // and every larger one stays above it.
    if (settings.maxRadius <= settings.minRadius || settings.maxRadius >= 2048) return false;
    settings.radiusBins = cvRound((settings.maxRadius - settings.minRadius) / settings.dp * binsPerStep);
    return settings.radiusBins >= 1;
}

// The accumulator: (rows + 2) x (cols + 2) cells, votes landing in the first
// rows x cols of them.
struct Accumulator {
    int rows;
    int cols;
    int step;
    std::vector<int> votes;
};

// Every edge pixel with a gradient votes along it, both ways, for the centres
// between the smallest and the largest radius; the pixels that vote go into
// `edges`.
Accumulator castVotes(const cv::Mat& grey, const Settings& s, EdgeBits& edges, int& voters) {
    cv::Mat dx, dy, edgeMap;
    cv::Sobel(grey, dx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(grey, dy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Canny(dx, dy, edgeMap, std::max(1, s.cannyThreshold / 2), s.cannyThreshold, false);

    Accumulator accumulator;
    accumulator.cols = cvCeil(edgeMap.cols * s.idp);
    accumulator.rows = cvCeil(edgeMap.rows * s.idp);
    accumulator.step = accumulator.cols + 2;
    const std::size_t cells = static_cast<std::size_t>(accumulator.rows + 2) * accumulator.step;
    accumulator.votes.assign(cells, 0);

    edges.rows = edgeMap.rows;
    edges.cols = edgeMap.cols;
    edges.words = (edgeMap.cols + 63) / 64;
    edges.bits.assign(static_cast<std::size_t>(edges.rows) * edges.words, 0);
    voters = 0;

    std::mutex merge;
    const int threads = std::max(1, cv::getNumThreads());
    cv::parallel_for_(
        cv::Range(0, edgeMap.rows),
        [&](const cv::Range& band) {
            std::vector<int> local(cells, 0);
            int* votes = local.data();
            int localVoters = 0;
            const int acols = accumulator.cols, arows = accumulator.rows, astep = accumulator.step;
            const int minRadius = s.minRadius, maxRadius = s.maxRadius;
            const float idp = s.idp;
            for (int y = band.start; y < band.end; ++y) {
                const uchar* edgeRow = edgeMap.ptr<uchar>(y);
                const short* dxRow = dx.ptr<short>(y);
                const short* dyRow = dy.ptr<short>(y);
                std::uint64_t* bitRow = edges.bits.data() + static_cast<std::size_t>(y) * edges.words;
                for (int x = 0; x < edgeMap.cols; ++x) {
                    // Most of a frame is no edge: eight pixels at a time.
                    while (x + 8 <= edgeMap.cols && !anyOfEight(edgeRow + x)) x += 8;
                    if (x == edgeMap.cols || !edgeRow[x]) continue;
                    const float vx = dxRow[x], vy = dyRow[x];
                    if (vx == 0 && vy == 0) continue;
                    const float mag = std::sqrt(vx * vx + vy * vy);
                    if (mag < 1.0f) continue;
                    bitRow[x >> 6] |= std::uint64_t{1} << (x & 63);
                    ++localVoters;

                    int sx = cvRound((vx * idp) * 1024 / mag);
                    int sy = cvRound((vy * idp) * 1024 / mag);
                    const int x0 = cvRound((x * idp) * 1024);
                    const int y0 = cvRound((y * idp) * 1024);
                    for (int way = 0; way < 2; ++way) {
                        int x1 = x0 + minRadius * sx;
                        int y1 = y0 + minRadius * sy;
                        for (int r = minRadius; r <= maxRadius; x1 += sx, y1 += sy, ++r) {
                            const int x2 = x1 >> voteShift, y2 = y1 >> voteShift;
                            if (static_cast<unsigned>(x2) >= static_cast<unsigned>(acols) ||
                                static_cast<unsigned>(y2) >= static_cast<unsigned>(arows))
                                break;
                            ++votes[y2 * astep + x2];
                        }
                        sx = -sx;
                        sy = -sy;
                    }
                }
            }
            std::lock_guard<std::mutex> lock(merge);
            voters += localVoters;
            int* total = accumulator.votes.data();
            for (std::size_t i = 0; i < cells; ++i) total[i] += votes[i];
        },
        threads);
    return accumulator;
}

// Cells above the threshold that beat their left and upper neighbours and are
// not beaten by the right and lower ones, in the accumulator's order (the
// circles are ranked later on a total order, so the centres' order is free).
std::vector<int> findCentres(const Accumulator& a, int accThreshold) {
    std::vector<int> centres;
    const int cols = a.step, rows = a.rows + 2;
    const int* votes = a.votes.data();
    for (int y = 1; y < rows - 1; ++y) {
        for (int x = 1, base = y * cols + 1; x < cols - 1; ++x, ++base) {
            const int v = votes[base];
            if (v > accThreshold && v > votes[base - 1] && v >= votes[base + 1] && v > votes[base - cols] &&
                v >= votes[base + cols])
                centres.push_back(base);
        }
    }
    return centres;
}

// The radius finder. With a whole dp a centre sits at ((2i + 1) dp / 2, (2j + 1) dp / 2):
// in doubled coordinates, edge pixel and centre are whole numbers, and the
// squared distance is s / 4 with s = X^2 + Y^2, exact in float. `binOf`
// takes s / 4 (rounded down), less the smallest radius squared, to the bin
// of that distance.
class RadiusFinder {
public:
    RadiusFinder(const Settings& s, const EdgeBits& edges) : s_(s), edges_(edges) {
        const int dpWhole = static_cast<int>(s.dp);
        halfOffset_ = (dpWhole % 2 == 1) ? 0.5f : 0.f;
        smallest_ = static_cast<std::int64_t>(s.minRadius) * s.minRadius;
        largest_ = static_cast<std::int64_t>(s.maxRadius) * s.maxRadius;
        binOf_.resize(static_cast<std::size_t>(largest_ - smallest_ + 1));
        for (std::int64_t m = smallest_; m <= largest_; ++m) {
            const float r2 = static_cast<float>(m) + halfOffset_;
            const float d = std::sqrt(r2);
            const int bin = std::max(0, std::min(s.radiusBins - 1, cvRound((d - s.minRadius) / s.dp * binsPerStep)));
            binOf_[static_cast<std::size_t>(m - smallest_)] = static_cast<std::uint16_t>(bin);
        }
        // For each |Y| of a row, the largest |X| inside the largest radius and,
        // where the row crosses the smallest circle, the largest |X| inside it.
        const std::int64_t reach = 2 * static_cast<std::int64_t>(s.maxRadius);
        outerX_.resize(static_cast<std::size_t>(reach + 1));
        innerX_.resize(static_cast<std::size_t>(reach + 1));
        for (std::int64_t Y = 0; Y <= reach; ++Y) {
            outerX_[Y] = floorSqrt(4 * largest_ - Y * Y);
            innerX_[Y] = Y * Y < 4 * smallest_ ? floorSqrt(4 * smallest_ - Y * Y - 1) : -1;
        }
    }

    // The count of the best-supported radius of the centre at accumulator cell
    // (i, j), and that radius; `bins` holds radiusBins counts.
    void estimate(int i, int j, int* bins, int& count, float& radius) const {
        std::fill(bins, bins + s_.radiusBins, 0);
        const std::int64_t dpWhole = static_cast<std::int64_t>(s_.dp);
        const std::int64_t cx2 = (2 * static_cast<std::int64_t>(i) + 1) * dpWhole;
        const std::int64_t cy2 = (2 * static_cast<std::int64_t>(j) + 1) * dpWhole;
        const std::int64_t reach = 2 * static_cast<std::int64_t>(s_.maxRadius);
        const int top = static_cast<int>(std::max<std::int64_t>(0, ceilHalf(cy2 - reach)));
        const int bottom = static_cast<int>(std::min<std::int64_t>(edges_.rows - 1, floorHalf(cy2 + reach)));
        const std::uint16_t* binOf = binOf_.data();
        for (int py = top; py <= bottom; ++py) {
            const std::int64_t Y = 2 * static_cast<std::int64_t>(py) - cy2;
            const std::int64_t Y2 = Y * Y;
            const std::size_t absY = static_cast<std::size_t>(Y < 0 ? -Y : Y);
            const std::int64_t q = outerX_[absY];
            const std::int64_t left = std::max<std::int64_t>(0, ceilHalf(cx2 - q));
            const std::int64_t right = std::min<std::int64_t>(edges_.cols - 1, floorHalf(cx2 + q));
            const std::uint64_t* row = edges_.row(py);
            const auto visit = [&](std::int64_t from, std::int64_t to) {
                if (from > to) return;
                const int firstWord = static_cast<int>(from >> 6), lastWord = static_cast<int>(to >> 6);
                for (int w = firstWord; w <= lastWord; ++w) {
                    std::uint64_t word = row[w];
                    if (w == firstWord) word &= ~std::uint64_t{0} << (from & 63);
                    if (w == lastWord) word &= ~std::uint64_t{0} >> (63 - (to & 63));
                    while (word) {
                        const std::int64_t px = static_cast<std::int64_t>(w) * 64 + countTrailingZeros(word);
                        word &= word - 1;
                        const std::int64_t X = 2 * px - cx2;
                        ++bins[binOf[((X * X + Y2) >> 2) - smallest_]];
                    }
                }
            };
            const std::int64_t qi = innerX_[absY];
            if (qi >= 0) {
                // The pixels nearer than the smallest radius are left out.
                visit(left, std::min(right, ceilHalf(cx2 - qi) - 1));
                visit(std::max(left, floorHalf(cx2 + qi) + 1), right);
            } else {
                visit(left, right);
            }
        }

        // Windows of binsPerStep bins, each starting from a counted bin, from
        // the largest radius down; the one of most support per radius wins.
        int maxCount = 0;
        float rBest = 0;
        for (int b = s_.radiusBins - 1; b > 0; b--) {
            if (bins[b]) {
                const int upbin = b;
                int curCount = 0;
                for (; b > upbin - binsPerStep && b >= 0; b--) curCount += bins[b];
                const float rCur = (upbin + b) / 2.f / binsPerStep * s_.dp + s_.minRadius;
                if ((curCount * rBest >= maxCount * rCur) || (rBest < FLT_EPSILON && curCount >= maxCount)) {
                    rBest = rCur;
                    maxCount = curCount;
                }
            }
        }
        count = maxCount;
        radius = rBest;
    }

private:
    const Settings& s_;
    const EdgeBits& edges_;
    float halfOffset_;
    std::int64_t smallest_;
    std::int64_t largest_;
    std::vector<std::uint16_t> binOf_;
    std::vector<std::int64_t> outerX_;
    std::vector<std::int64_t> innerX_;
};

bool farFromAll(const std::vector<cv::Vec3f>& kept, std::size_t count, const cv::Vec3f& circle, float minDist2) {
    for (std::size_t j = 0; j < count; ++j) {
        const float distX = circle[0] - kept[j][0], distY = circle[1] - kept[j][1];
        if (distX * distX + distY * distY < minDist2) return false;
    }
    return true;
}

}  // namespace

std::vector<cv::Vec3f> houghGradientCircles(const cv::Mat& grey, double dp, double minDist, double cannyThreshold,
                                            double accThreshold, int minRadius, int maxRadius) {
    Settings s;
    if (!settingsFor(grey, dp, minDist, cannyThreshold, accThreshold, minRadius, maxRadius, s)) {
        std::vector<cv::Vec3f> circles;
        cv::HoughCircles(grey, circles, cv::HOUGH_GRADIENT, dp, minDist, cannyThreshold, accThreshold, minRadius,
                         maxRadius);
        return circles;
    }

    EdgeBits edges;
    int voters = 0;
    const Accumulator accumulator = castVotes(grey, s, edges, voters);
    if (voters <= 0) return {};
    const std::vector<int> centres = findCentres(accumulator, s.accThreshold);
    if (centres.empty()) return {};

    // One estimate per centre, in the centres' order, from as many threads as
    // OpenCV runs; the estimates do not depend on which thread makes them.
    const RadiusFinder finder(s, edges);
    const int acols = accumulator.step;
    std::vector<Candidate> estimates(centres.size());
    cv::parallel_for_(cv::Range(0, static_cast<int>(centres.size())), [&](const cv::Range& range) {
        std::vector<int> bins(static_cast<std::size_t>(s.radiusBins));
        for (int k = range.start; k < range.end; ++k) {
            const int y = centres[k] / acols;
            const int x = centres[k] - y * acols;
            int count = 0;
            float radius = 0;
            finder.estimate(x, y, bins.data(), count, radius);
            estimates[k] = Candidate{cv::Vec3f((x + 0.5f) * s.dp, (y + 0.5f) * s.dp, radius), count};
        }
    });
    std::vector<Candidate> candidates;
    for (const Candidate& c : estimates) {
        if (c.votes > s.accThreshold) candidates.push_back(c);
    }
    std::sort(candidates.begin(), candidates.end(), ranksBefore);

    // The strongest first; each further circle only when its centre keeps
    // minDist from every circle kept before it.
    std::vector<cv::Vec3f> circles;
    const float minDist2 = s.minDist * s.minDist;
    for (const Candidate& c : candidates) {
        if (circles.empty() || farFromAll(circles, circles.size(), c.circle, minDist2)) circles.push_back(c.circle);
    }
    return circles;
}

}  // namespace quenlar
