/*
 * Sorts numbers into bins of a round width and draws such bins as a string of inline SVG.
 * histogramOf takes the width from the spread of the finite values; histogramSvg needs just the
 * start, width and counts, so a caller may also fill those itself. Empty counts stand for nothing
 * to draw and come out as a line of text. Pass the same `wholeNumbers` to both: it shapes the
 * width in one and the wording of the ranges in the other.
 */
#include "histogram.h"

#include "html_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace inspect {

namespace {

// Since the width is rounded up from the spread over 30 and the start is moved down to a multiple
// of it, up to 31 bins can result.
constexpr double targetBins = 30;

// Rounds up: 2.93 has the power 1, and 5 is the first step to reach it; 0.7 has the power 0.1 and
// gives 1. Zero, as when all values are equal, and NaN give 1, so no caller divides by zero.
double roundWidth(double raw) {
    if (!(raw > 0)) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double step : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (step * power >= raw) return step * power;
    }
    // Left for a `raw` that rounding in log10 or pow puts a hair above ten times the power.
    return 10 * power;
}

std::string number(double value, bool wholeNumbers) {
    char text[32];
    if (wholeNumbers) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        std::snprintf(text, sizeof text, "%.6g", value);
    }
    return text;
}

}  // namespace

// Whole values from 12 to 100 spread over 88: 88 / 30 = 2.93 gives width 5, start 10 and, with 100
// in bin 18, 19 bins.
Histogram histogramOf(const std::vector<double>& values, bool wholeNumbers) {
    Histogram histogram;
    double least = INFINITY, greatest = -INFINITY;
    for (const double value : values) {
        if (!std::isfinite(value)) continue;
        least = std::min(least, value);
        greatest = std::max(greatest, value);
    }
    // Still the infinities they began as: no value was finite.
    if (least > greatest) return histogram;
    double width = roundWidth((greatest - least) / targetBins);
    // Makes 2.5 into 3 and 0.5 into 1, so that each bin covers the same count of whole numbers.
    if (wholeNumbers) width = std::max(1.0, std::ceil(width));
    histogram.width = width;
    histogram.start = std::floor(least / width) * width;
    const auto binOf = [&](double value) {
        // Rounding could put the least value just below the start, and a negative double has no
        // defined conversion to size_t.
        return static_cast<std::size_t>(std::max(0.0, std::floor((value - histogram.start) / width)));
    };
    histogram.counts.assign(binOf(greatest) + 1, 0);
    for (const double value : values) {
        if (std::isfinite(value)) ++histogram.counts[std::min(binOf(value), histogram.counts.size() - 1)];
    }
    return histogram;
}

std::string histogramSvg(const Histogram& histogram, const std::string& label, const std::string& unit,
                         bool wholeNumbers, const MarkedRange& marked) {
    const std::string name = htmlEscaped(label);
    if (histogram.counts.empty()) {
        return "<p class=\"empty\">" + name + ": none</p>";
    }
    constexpr int width = 480, height = 150, left = 40, bottom = 20, top = 8;
    const double plotWidth = width - left - 4, plotHeight = height - bottom - top;
    const std::size_t tallest = *std::max_element(histogram.counts.begin(), histogram.counts.end());
    const double barWidth = plotWidth / static_cast<double>(histogram.counts.size());
    const auto edge = [&](std::size_t bin) { return histogram.start + histogram.width * static_cast<double>(bin); };

    std::string svg = "<svg class=\"histogram\" role=\"img\" aria-label=\"" + name + "\" viewBox=\"0 0 " +
                      std::to_string(width) + " " + std::to_string(height) + "\" width=\"" + std::to_string(width) +
                      "\" height=\"" + std::to_string(height) + "\">";
    char text[512];
    // Added before the bars because SVG paints in document order.
    if (!marked.name.empty()) {
        const double span = histogram.width * static_cast<double>(histogram.counts.size());
        const auto x = [&](double value) {
            // An end of the range outside the bins lands on the plot's border.
            return left + plotWidth * std::clamp((value - histogram.start) / span, 0.0, 1.0);
        };
        const std::string ends = number(marked.from, wholeNumbers) + " to " + number(marked.to, wholeNumbers);
        std::snprintf(
            text, sizeof text,
            "<rect class=\"marked\" x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%.2f\"><title>%s</title></rect>"
            "<text class=\"marked\" x=\"%.2f\" y=\"%d\" text-anchor=\"middle\">%s</text>",
            x(marked.from), top, x(marked.to) - x(marked.from), plotHeight,
            htmlEscaped(marked.name + " " + ends).c_str(), (x(marked.from) + x(marked.to)) / 2, top + 10,
            htmlEscaped(marked.name + " " + ends).c_str());
        svg += text;
    }
    for (std::size_t bin = 0; bin < histogram.counts.size(); ++bin) {
        const std::size_t count = histogram.counts[bin];
        // All counts can be 0 when a caller fills the bins itself.
        const double barHeight = tallest ? plotHeight * static_cast<double>(count) / tallest : 0;
        std::string range;
        if (!wholeNumbers) {
            range = number(edge(bin), false) + " to " + number(edge(bin + 1), false);
        } else if (histogram.width == 1) {
            range = number(edge(bin), true);
        } else {
            // The upper edge belongs to the next bin: width 5 from 10 reads 10–14.
            range = number(edge(bin), true) + "–" + number(edge(bin + 1) - 1, true);
        }
        std::snprintf(text, sizeof text,
                      "<rect class=\"bar\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"><title>",
                      left + barWidth * bin, top + plotHeight - barHeight, std::max(barWidth - 1, 0.5), barHeight);
        svg += text;
        svg += htmlEscaped(range + " " + unit) + ": " + std::to_string(count) + "</title></rect>";
    }
    std::snprintf(text, sizeof text,
                  "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\"/>"
                  "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%zu</text>"
                  "<text x=\"%d\" y=\"%d\">%s</text>"
                  "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>",
                  left, top + plotHeight, width - 4, top + plotHeight, left - 4, top + 10, tallest, left, height - 4,
                  htmlEscaped(number(edge(0), wholeNumbers)).c_str(), width - 4, height - 4,
                  htmlEscaped(number(edge(histogram.counts.size()), wholeNumbers)).c_str());
    svg += text;
    return svg + "</svg>";
}

}  // namespace inspect
