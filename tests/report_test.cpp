// The batch report's pieces without a browser: the text rules that keep names
// from breaking the page, thumbnails, histograms, and the page as written. The
// page in a real browser is report_browser/.
#include "histogram.h"
#include "html_text.h"
#include "named_case.h"
#include "report.h"
#include "scratch_folder.h"
#include "thumbnails.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using testing_support::fileExists;
using testing_support::readFile;
using testing_support::ScratchFolder;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

// ---- text that reaches the page ------------------------------------------------------

struct TextCase : testing_support::NamedCase {
    std::string bytes;
    std::string shown;  // displayText
    std::string link;   // percentEncoded
};

const TextCase textCases[] = {
    {{"plain"}, "IMG_0001-a.b~c.png", "IMG_0001-a.b~c.png", "IMG_0001-a.b~c.png"},
    {{"markupAndQuotes"}, "a b&c<d>\"e'f", "a b&c<d>\"e'f", "a%20b%26c%3Cd%3E%22e%27f"},
    {{"linkSyntax"}, "#?%/:;=+", "#?%/:;=+", "%23%3F%25%2F%3A%3B%3D%2B"},
    {{"utf8Kept"},
     "Gr\xc3\xbc\xc3\x9f"
     "e \xf0\x9f\x93\xb7",
     "Gr\xc3\xbc\xc3\x9f"
     "e \xf0\x9f\x93\xb7",
     "Gr%C3%BC%C3%9Fe%20%F0%9F%93%B7"},
    {{"strayBytes"},
     "a\xff\xfe"
     "b\x80",
     "a\\xff\\xfeb\\x80",
     "a%FF%FEb%80"},
    {{"overlong"}, "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf", "%C0%AF%E0%80%AF"},
    {{"surrogate"}, "\xed\xa0\x80", "\\xed\\xa0\\x80", "%ED%A0%80"},
    {{"beyondUnicode"}, "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "%F4%90%80%80"},
    {{"cutShort"}, "ok\xe2\x82", "ok\\xe2\\x82", "ok%E2%82"},
    {{"controls"},
     std::string("a\nb\x1b\x7f\0c", 7) + "\xc2\x85",
     "a\\x0ab\\x1b\\x7f\\x00c\\xc2\\x85",
     "a%0Ab%1B%7F%00c%C2%85"},
};

class Text : public ::testing::TestWithParam<TextCase> {};

TEST_P(Text, IsShownAsReadableUtf8AndLinkedByteForByte) {
    EXPECT_EQ(inspect::displayText(GetParam().bytes), GetParam().shown);
    EXPECT_EQ(inspect::percentEncoded(GetParam().bytes), GetParam().link);
}

INSTANTIATE_TEST_SUITE_P(Report, Text, ::testing::ValuesIn(textCases), testing_support::CaseName());

TEST(Report, MarkupCharactersBecomeReferencesAndScriptDataCannotEndItsElement) {
    EXPECT_EQ(inspect::htmlEscaped("<img src=\"x\" alt='y'>&amp;"),
              "&lt;img src=&quot;x&quot; alt=&#39;y&#39;&gt;&amp;amp;");
    // Inside <script>, no "</script>", "<!--" or line separator may survive.
    EXPECT_EQ(inspect::scriptJsonString("</script><!--\"\\\t\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xa7"),
              "\"\\u003c/script\\u003e\\u003c!--\\\"\\\\\\u0009\\u2028\\u2029\xe2\x80\xa7\"");
    EXPECT_EQ(inspect::scriptJsonString("a&b"), "\"a\\u0026b\"");
}

// ---- thumbnails -----------------------------------------------------------------------

cv::Mat decodedJpeg(const std::vector<unsigned char>& bytes) {
    return bytes.empty() ? cv::Mat() : cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

struct ThumbnailCase : testing_support::NamedCase {
    cv::Size size;
    int type;
    cv::Size expected;
};

const ThumbnailCase thumbnailCases[] = {
    {{"wideColour"}, {1600, 1400}, CV_8UC3, {160, 140}}, {{"tallGrey"}, {300, 3000}, CV_8UC1, {16, 160}},
    {{"alphaDropped"}, {320, 320}, CV_8UC4, {160, 160}}, {{"smallKeepsItsSize"}, {100, 50}, CV_8UC3, {100, 50}},
    {{"oneRowStaysARow"}, {4000, 1}, CV_8UC1, {160, 1}},
};

class Thumbnail : public ::testing::TestWithParam<ThumbnailCase> {};

TEST_P(Thumbnail, HasALongSideOfAtMost160AndTheImagesAverageLevels) {
    // Left half black, right half white, in every channel: averaging keeps the
    // two halves and their edge; picking single pixels would not matter here,
    // but the level of the whole must stay near 127.
    cv::Mat image(GetParam().size, GetParam().type, cv::Scalar::all(0));
    image(cv::Rect(image.cols / 2, 0, image.cols - image.cols / 2, image.rows)).setTo(cv::Scalar::all(255));
    const cv::Mat thumbnail = decodedJpeg(inspect::thumbnailJpeg(image));
    ASSERT_FALSE(thumbnail.empty());
    EXPECT_EQ(thumbnail.size(), GetParam().expected);
    EXPECT_EQ(thumbnail.channels(), GetParam().type == CV_8UC1 ? 1 : 3);
    EXPECT_NEAR(cv::mean(thumbnail)[0], 127.5, 6);
    EXPECT_LT(thumbnail.at<uchar>(0, 0), 30);
}

INSTANTIATE_TEST_SUITE_P(Report, Thumbnail, ::testing::ValuesIn(thumbnailCases), testing_support::CaseName());

TEST(Report, ThumbnailOfNothingOrOfDeepPixelsIsNotMade) {
    EXPECT_TRUE(inspect::thumbnailJpeg(cv::Mat()).empty());
    EXPECT_TRUE(inspect::thumbnailJpeg(cv::Mat(64, 64, CV_16UC1, cv::Scalar(1000))).empty());
}

TEST(Report, ThumbnailIsMadeFromTheFileOnceAndAgainWhenTheFileIsNewer) {
    const ScratchFolder scratch(false);
    fs::create_directory("out");
    ASSERT_TRUE(cv::imwrite("out/1-a-closeup.png", cv::Mat(800, 600, CV_8UC3, cv::Scalar(10, 120, 240))));
    ASSERT_TRUE(inspect::ensureThumbnail("out", "1-a-closeup.png"));
    const std::string made = "out/thumbs/1-a-closeup.jpg";
    const cv::Mat first = cv::imread(made, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(first.size(), cv::Size(120, 160));
    EXPECT_NEAR(cv::mean(first)[2], 240, 4);

    // Up to date: left alone (the marker bytes would not decode).
    writeFile(made, "marker");
    EXPECT_TRUE(inspect::ensureThumbnail("out", "1-a-closeup.png"));
    EXPECT_EQ(readFile(made), "marker");

    // The image rewritten since (a run that resumes redoes a photograph): made again.
    fs::last_write_time("out/1-a-closeup.png", fs::last_write_time(made) + std::chrono::seconds(2));
    EXPECT_TRUE(inspect::ensureThumbnail("out", "1-a-closeup.png"));
    EXPECT_EQ(cv::imread(made, cv::IMREAD_UNCHANGED).size(), cv::Size(120, 160));

    // Nothing to make it from: no thumbnail, and no temporary file left behind.
    writeFile("out/2-b-closeup.png", "not an image");
    EXPECT_FALSE(inspect::ensureThumbnail("out", "2-b-closeup.png"));
    EXPECT_FALSE(inspect::ensureThumbnail("out", "3-missing-closeup.png"));
    EXPECT_EQ(testing_support::treeOf("out/thumbs"), (std::set<std::string>{"1-a-closeup.jpg"}));
}

// ---- histograms -----------------------------------------------------------------------

TEST(Report, HistogramBinsHaveRoundWidthsFromTheLeastToTheGreatestValue) {
    std::vector<double> radii;
    for (int r = 530; r <= 670; ++r) radii.push_back(r);
    const inspect::Histogram everyRadius = inspect::histogramOf(radii, true);
    EXPECT_EQ(everyRadius.start, 530);
    EXPECT_EQ(everyRadius.width, 5);  // 140 / 30, rounded up to a round width
    ASSERT_EQ(everyRadius.counts.size(), 29u);
    EXPECT_EQ(everyRadius.counts.front(), 5u);
    EXPECT_EQ(everyRadius.counts.back(), 1u);  // 670 alone

    const inspect::Histogram one = inspect::histogramOf({600, 600}, true);
    EXPECT_EQ(one.start, 600);
    EXPECT_EQ(one.width, 1);
    EXPECT_EQ(one.counts, std::vector<std::size_t>{2});

    const inspect::Histogram scores = inspect::histogramOf({31.7, NAN, 37.2, INFINITY, 34.25, 31.75}, false);
    EXPECT_DOUBLE_EQ(scores.width, 0.2);  // 5.5 / 30, up to 2 times a power of ten
    EXPECT_NEAR(scores.start, 31.6, 1e-9);
    std::size_t counted = 0;
    for (const std::size_t count : scores.counts) counted += count;
    EXPECT_EQ(counted, 4u);  // what is not finite is left out
    EXPECT_EQ(scores.counts.front(), 2u);
    EXPECT_EQ(scores.counts.back(), 1u);

    EXPECT_TRUE(inspect::histogramOf({NAN}, false).counts.empty());
}

TEST(Report, HistogramSvgHasABarWithItsRangeAndCountPerBin) {
    const inspect::Histogram histogram{530, 5, {3, 0, 7}};
    const std::string svg = inspect::histogramSvg(histogram, "Radii <of discs>", "px", true);
    std::vector<std::string> titles;  // of the bars: <rect ...><title>T</title></rect>
    for (std::size_t at = svg.find("<rect "); at != std::string::npos; at = svg.find("<rect ", at + 1)) {
        const std::size_t start = svg.find("><title>", at) + 8, end = svg.find("</title></rect>", at);
        titles.push_back(svg.substr(start, end - start));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"530–534 px: 3", "535–539 px: 0", "540–544 px: 7"}));
    EXPECT_NE(svg.find("aria-label=\"Radii &lt;of discs&gt;\""), std::string::npos) << svg;
    EXPECT_EQ(inspect::histogramSvg({}, "Scores", "", false), "<p class=\"empty\">Scores: none</p>");
}

// The titles of an SVG's rectangles of `kind` ("bar" or "marked"), in order.
std::vector<std::string> rectangleTitles(const std::string& svg, const std::string& kind) {
    std::vector<std::string> titles;
    const std::string start = "<rect class=\"" + kind + "\"";
    for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
        const std::size_t begin = svg.find("><title>", at) + 8, end = svg.find("</title></rect>", at);
        titles.push_back(svg.substr(begin, end - begin));
    }
    return titles;
}

TEST(Report, RejectedDiscsRatiosAreBinnedOverZeroToOneBesideTheAcceptedBand) {
    const ScratchFolder scratch(false);
    std::vector<inspect::ReportRow> rows(2);
    rows[0].index = 1;
    rows[0].photo = "a.png";
    rows[0].findcirclesReason = rows[0].scoreReason = "retry-rejected";
    rows[0].rejectedRatios = {0.97, 0.2, 0.99};
    rows[1].index = 2;
    rows[1].photo = "b.png";
    rows[1].findcirclesStatus = 1;
    rows[1].radius = 600;
    rows[1].scoreReason = "retry-no-circle";
    rows[1].rejectedRatios = {1.0};
    ASSERT_TRUE(inspect::writeReport(rows, ".", {}).written);
    const std::string page = readFile("report.html");
    const std::size_t figure = page.find("<figure id=\"rejected-ratios\">");
    ASSERT_NE(figure, std::string::npos);
    const std::string svg = page.substr(figure, page.find("</figure>", figure) - figure);
    EXPECT_NE(svg.find("<figcaption>White-pixel ratios of 4 rejected squares in 2 photographs</figcaption>"),
              std::string::npos)
        << svg;
    EXPECT_EQ(rectangleTitles(svg, "marked"), std::vector<std::string>{"accepted 0.45 to 0.95"});
    // The band spans 0.45 to 0.95 of the plot's width, whatever the ratios.
    EXPECT_NE(svg.find("<rect class=\"marked\" x=\"236.20\" y=\"8\" width=\"218.00\""), std::string::npos) << svg;
    const std::vector<std::string> bars = rectangleTitles(svg, "bar");
    ASSERT_EQ(bars.size(), 40u);
    EXPECT_EQ(bars[8], "0.2 to 0.225 : 1");
    EXPECT_EQ(bars[38], "0.95 to 0.975 : 1");
    EXPECT_EQ(bars[39], "0.975 to 1 : 2");  // 1.0 lies in the last bin
    EXPECT_EQ(bars[0], "0 to 0.025 : 0");
}

// ---- the page -------------------------------------------------------------------------

// Every element the page itself is made of; a name that slipped through as markup
// would add another, or one of these in a place where none belongs.
const std::set<std::string> pageElements = {
    "html",    "head",    "meta", "title",   "style",      "body",   "h1",     "h2",     "p",
    "span",    "a",       "div",  "figure",  "figcaption", "svg",    "rect",   "line",   "text",
    "details", "summary", "pre",  "section", "label",      "select", "option", "button", "table",
    "thead",   "tbody",   "tr",   "th",      "noscript",   "script", "dl"};

std::multiset<std::string> elementsOf(const std::string& page) {
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isNameCharacter = [&](char c) { return isLetter(c) || (c >= '0' && c <= '9'); };
    std::multiset<std::string> elements;
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        std::size_t end = at + 1;
        if (end >= page.size() || !isLetter(page[end])) continue;
        while (end < page.size() && isNameCharacter(page[end])) ++end;
        elements.insert(page.substr(at + 1, end - at - 1));
    }
    return elements;
}

// displayText leaves text alone exactly when it is well-formed UTF-8 without
// control characters; the page's only ones are its line ends.
bool validUtf8(std::string bytes) {
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\n'), bytes.end());
    return inspect::displayText(bytes) == bytes;
}

TEST(Report, PageOfHostileNamesHoldsOnlyItsOwnMarkupAndIsTheSameEachTime) {
    const ScratchFolder scratch(false);
    const std::string folder = "out<i>&\"'\xff";
    fs::create_directory(folder);
    const std::string hostile = "<img src=x onerror=alert(1)><!--\xfe";  // a file name: no '/'

    const std::string base = "1-" + hostile;
    ASSERT_TRUE(cv::imwrite(folder + "/" + base + "-closeup.png", cv::Mat(300, 300, CV_8UC3, cv::Scalar::all(200))));
    writeFile(folder + "/" + base + "-score.png", "not an image");
    std::vector<inspect::ReportRow> rows(2);
    rows[0].index = 1;
    rows[0].photo = "q</script>/" + hostile + ".png";
    rows[0].findcirclesStatus = 1;
    rows[0].radius = 600;
    rows[0].scoreStatus = 1;
    rows[0].score = 35.5;
    rows[0].written = {base + "-closeup.png", base + "-score.png"};
    rows[0].framePath = folder + "/" + base + "-frame.png";
    rows[1].index = 2;
    rows[1].photo = "\xc3\xa9t\xc3\xa9\n.png";
    rows[1].framePath = folder + "/2-x-frame.png";
    rows[1].findcirclesReason = rows[1].scoreReason = "unreadable";
    const std::vector<std::string> log{folder + "/2-x-frame.png", "elsewhere/<b>\xfe"};

    const inspect::ReportOutcome outcome = inspect::writeReport(rows, folder, log);
    ASSERT_TRUE(outcome.written) << outcome.problem;
    EXPECT_EQ(outcome.path, folder + "/report.html");
    EXPECT_EQ(outcome.thumbnails, 1u);
    EXPECT_EQ(outcome.noThumbnail, 1u);  // the score square that is no image
    const std::string page = readFile(outcome.path);
    for (const std::string& element : elementsOf(page)) EXPECT_EQ(pageElements.count(element), 1u) << element;
    EXPECT_EQ(elementsOf(page).count("script"), 2u);  // the data and the code
    EXPECT_EQ(elementsOf(page).count("img"), 0u);
    EXPECT_TRUE(validUtf8(page));
    // The names are there, readable: the stray bytes as \xNN.
    EXPECT_NE(page.find("<pre>out&lt;i&gt;&amp;&quot;&#39;\\xff/2-x-frame.png\n"), std::string::npos);
    EXPECT_NE(page.find("\\\\xfe"), std::string::npos);  // inside the JSON data
    EXPECT_NE(page.find("\xc3\xa9t\xc3\xa9\\\\x0a.png"), std::string::npos);
    // The log line naming row 2's frame goes with row 2; the other is listed
    // and counted as naming no frame of this batch.
    EXPECT_NE(page.find("[\"out\\u003ci\\u003e\\u0026\\\"'\\\\xff/2-x-frame.png\"]"), std::string::npos);
    EXPECT_NE(page.find("elsewhere/&lt;b&gt;\\xfe"), std::string::npos);
    EXPECT_NE(page.find("(1 holding no frame path of this batch)"), std::string::npos);

    // Written again from the same rows: the same bytes, so a batch that resumed
    // leaves the same page as one that was never stopped.
    ASSERT_TRUE(inspect::writeReport(rows, folder, log).written);
    EXPECT_TRUE(readFile(outcome.path) == page);
    EXPECT_EQ(testing_support::treeOf(folder + "/thumbs"), (std::set<std::string>{base + "-closeup.jpg"}));
    // And in another folder (no log lines, as without a log drive), the same page.
    fs::create_directory("elsewhere");
    for (const char* ending : {"-closeup.png", "-score.png"}) {
        fs::copy_file(folder + "/" + base + ending, "elsewhere/" + base + ending);
    }
    ASSERT_TRUE(inspect::writeReport(rows, folder, {}).written);
    ASSERT_TRUE(inspect::writeReport(rows, "elsewhere", {}).written);
    EXPECT_TRUE(readFile("elsewhere/report.html") == readFile(outcome.path));
}

TEST(Report, FolderThatCannotTakeThePageIsAProblemNamingIt) {
    const ScratchFolder scratch(false);
    const inspect::ReportOutcome outcome = inspect::writeReport({}, "no-such-folder", {});
    EXPECT_FALSE(outcome.written);
    EXPECT_NE(outcome.problem.find("no-such-folder/report.html"), std::string::npos) << outcome.problem;
    EXPECT_TRUE(testing_support::treeOf(".").empty());
}

}  // namespace
