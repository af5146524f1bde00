// explain's picture on photographs that crowd it: every label in a place of its
// own, clear of the other labels and of the retries' insets, inside the
// picture; each inset framed so that it stands out from a white photograph as
// from a dark one.
#include "explain_picture.h"
#include "named_case.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

struct CrowdedCase : testing_support::NamedCase {
    std::function<cv::Mat()> draw;
    std::size_t insets;  // the retries drawn small in a corner
};

const CrowdedCase crowdedCases[] = {
    // Both calls retry on a bright background: findcircles' retry rejected,
    // score's finds nothing; two labels on one square, and two insets, white.
    {{"overExposedRetries"},
     [] {
         return testing_support::drawPhotograph({1300, 1200}, {{{650, 600}, 560, 230}}, 65, 1.5);
     },
     2},
    // Two discs, the bright one accepted at once by both calls: their two
    // labels on one square.
    {{"twoDiscs"}, [] { return testing_support::retryDiscPhotograph(); }, 0},
    {{"tooDark"}, [] { return testing_support::dimDiscPhotograph(); }, 2},
    {{"acceptedAtOnce"}, [] { return testing_support::oneDiscPhotograph(); }, 0},
};

class CrowdedPicture : public ::testing::TestWithParam<CrowdedCase> {};

TEST_P(CrowdedPicture, LabelsKeepClearOfEachOtherAndOfTheFramedInsets) {
    const testing_support::ScratchFolder scratch(false);
    const cv::Mat photograph = GetParam().draw();
    testing_support::saveImage("photo.png", photograph);
    const quenlar::PairTrace traces = quenlar::locateBoth("photo.png", 0, 0);
    const inspect::Diagnosis diagnosis = inspect::diagnose(traces, 0, 0);
    inspect::PictureLayout layout;
    const cv::Mat picture = inspect::explainPicture(traces, 0, 0, diagnosis, &layout);
    ASSERT_FALSE(picture.empty());
    const cv::Rect whole(0, 0, picture.cols, picture.rows);

    ASSERT_FALSE(layout.labels.empty());
    ASSERT_EQ(layout.insets.size(), GetParam().insets);
    for (std::size_t i = 0; i < layout.labels.size(); ++i) {
        const cv::Rect& label = layout.labels[i];
        EXPECT_EQ(label & whole, label) << "label " << i << " leaves the picture";
        for (std::size_t j = i + 1; j < layout.labels.size(); ++j) {
            EXPECT_EQ((label & layout.labels[j]).area(), 0) << "labels " << i << " and " << j << " overlap";
        }
        for (const cv::Rect& inset : layout.insets) {
            EXPECT_EQ((label & inset).area(), 0) << "label " << i << " lies on an inset";
        }
    }
    // A dark edging just outside each inset's left side, whatever is beneath.
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    const int thickness = std::max(1, static_cast<int>(std::lround(std::max(picture.cols, picture.rows) / 800.0)));
    for (const cv::Rect& inset : layout.insets) {
        for (int y = inset.y + thickness; y < inset.y + 20; ++y) {
            EXPECT_LT(grey.at<unsigned char>(y, inset.x - 3 * thickness), 60) << "no edging at row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Explain, CrowdedPicture, ::testing::ValuesIn(crowdedCases), testing_support::CaseName());

}  // namespace
