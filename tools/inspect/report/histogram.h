// Histograms of the batch's scores and radii for the report page, drawn as inline
// SVG so that the page needs no script or file to show them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace inspect {

struct Histogram {
    double start = 0;  // lower edge of the first bin
    double width = 1;  // every bin covers [start + k * width, start + (k + 1) * width)
    std::vector<std::size_t> counts;
};

// Bins `values` into at most about 30 bins of a round width (1, 2, 2.5 or 5 times
// a power of ten; whole and at least 1 when `wholeNumbers`), from the bin holding
// the least value to the one holding the greatest. No bins for no values;
// values that are not finite are left out.
Histogram histogramOf(const std::vector<double>& values, bool wholeNumbers);

// A range of values the histogram marks behind its bars, with its name.
struct MarkedRange {
    double from = 0;
    double to = 0;
    std::string name;  // "" for none
};

// The histogram as an <svg> element: a bar per bin, each with a tooltip giving its
// range and count, the outer edges and the tallest count as labels, and `label`
// as its accessible name. `unit` follows the numbers in the tooltips ("px").
// `marked`, when named, is shaded behind the bars with its name and ends.
std::string histogramSvg(const Histogram& histogram, const std::string& label, const std::string& unit,
                         bool wholeNumbers, const MarkedRange& marked = {});

}  // namespace inspect
