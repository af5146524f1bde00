// What to do, for what was seen: where the search knows the side (the disc
// that is there smaller or larger than the radii looked for, a ratio under or
// over the band) the remedy names that side only, and each cause of an
// unreadable photograph or an unwritable output has its own. explain and the
// batch's report give the same words.
#include "inspect_program.h"
#include "json_value.h"
#include "named_case.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using testing_support::drawPhotograph;
using testing_support::inspect;
using testing_support::parseJson;
using testing_support::ProgramRun;
using testing_support::readFile;
using testing_support::saveImage;
using testing_support::ScratchFolder;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

struct RemedyCase : testing_support::NamedCase {
    std::function<std::string()> make;  // makes the photograph, returns its path
    const char* reason;                 // findcircles'
    const char* seen;                   // what explain says was seen
    const char* says;                   // in the remedy
    const char* never;                  // not in it: the other side, the other causes
};

std::string drawn(const cv::Mat& photograph) { return saveImage("photo.png", photograph); }

const RemedyCase cases[] = {
    {{"discSmaller"},
     [] {
         return drawn(drawPhotograph({1600, 1400}, {{{800, 700}, 300, 230}}));
     },
     "no-circle",
     "smaller",
     "move the camera nearer",
     "back"},
    {{"discLarger"},
     [] {
         return drawn(drawPhotograph({2200, 2000}, {{{1100, 1000}, 820, 230}}));
     },
     "no-circle",
     "larger",
     "move the camera back",
     "nearer"},
    {{"underExposed"},
     [] { return drawn(testing_support::dimDiscPhotograph()); },
     "retry-no-circle",
     "under-exposed",
     "more light",
     "lower the exposure"},
    {{"overExposed"},
     [] {
         return drawn(drawPhotograph({1300, 1200}, {{{650, 600}, 560, 230}}, 65, 1.5));
     },
     "retry-rejected",
     "over-exposed",
     "lower the exposure",
     "more light"},
    {{"missing"}, [] { return std::string("gone.png"); }, "unreadable", "no such file", "check the path", "camera"},
    {{"folder"},
     [] {
         fs::create_directory("folder.png");
         return std::string("folder.png");
     },
     "unreadable",
     "it is a folder",
     "list the photographs inside it",
     "camera"},
    {{"empty"},
     [] {
         writeFile("empty.png", "");
         return std::string("empty.png");
     },
     "unreadable",
     "the file is empty",
     "did not finish",
     "permission"},
    {{"notAnImage"},
     [] {
         writeFile("notes.png", "a text, not a photograph\n");
         return std::string("notes.png");
     },
     "unreadable",
     "not in an image format the decoders know",
     "convert it",
     "permission"},
    {{"damaged"},
     [] {
         const std::string whole = readFile(drawn(testing_support::smallDiscPhotograph()));
         writeFile("cut.png", whole.substr(0, whole.size() / 2));
         return std::string("cut.png");
     },
     "unreadable",
     "the image is damaged",
     "copy it again from the camera",
     "permission"},
};

class Remedies : public ::testing::TestWithParam<RemedyCase> {};

TEST_P(Remedies, NameWhatWasSeenOnly) {
    const ScratchFolder scratch;
    const std::string photo = GetParam().make();
    const ProgramRun explained = inspect({"explain", photo});
    EXPECT_EQ(explained.exitCode, 1) << explained.err;
    const auto document = parseJson(explained.out);
    const auto& call = document["findcircles"];
    EXPECT_EQ(call["reason"].text, GetParam().reason);
    EXPECT_EQ(call["seen"].text, GetParam().seen);
    const std::string remedy = call["remedy"].text;
    EXPECT_NE(remedy.find(GetParam().says), std::string::npos) << remedy;
    EXPECT_EQ(remedy.find(GetParam().never), std::string::npos) << remedy;

    // The batch's report takes the same remedy from the batch's explain document.
    const ProgramRun batch = inspect({"batch", photo, "--out", "out"});
    EXPECT_EQ(batch.exitCode, 1) << batch.err;
    EXPECT_NE(readFile("out/report.html").find(remedy), std::string::npos) << remedy;
}

INSTANTIATE_TEST_SUITE_P(Explain, Remedies, ::testing::ValuesIn(cases), testing_support::CaseName());

// An output that cannot be written: the remedy for its cause.
TEST(Remedies, AnOutputThatCannotBeWrittenGetsTheRemedyForItsCause) {
    const ScratchFolder scratch;
    const std::string photo = saveImage("photo.png", testing_support::smallDiscPhotograph());
    fs::create_directories("out/1-photo-closeup.png/keep");
    const ProgramRun batch = inspect({"batch", photo, "--out", "out"});
    EXPECT_EQ(batch.exitCode, 1) << batch.err;
    const auto document = parseJson(readFile("out/thumbs/1-photo-explain.json"));
    EXPECT_EQ(document["findcircles"]["reason"].text, "write-failed");
    EXPECT_EQ(document["findcircles"]["seen"].text, "a folder is in its place");
    const std::string remedy = document["findcircles"]["remedy"].text;
    EXPECT_NE(remedy.find("a folder has the output's name"), std::string::npos) << remedy;
    EXPECT_NE(readFile("out/report.html").find(remedy), std::string::npos);
}

}  // namespace
