// The library's image writers: the bytes, formats and outcomes of cv::imwrite,
// with the new file replacing the destination all at once.
#include "file_replace.h"
#include "image_write.h"
#include "named_case.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using quenlar::tryWriteImage;
using quenlar::writeImageOrThrow;
using testing_support::modeOf;
using testing_support::readFile;
using testing_support::ScratchFolder;
using testing_support::treeOf;
using testing_support::writeFile;

namespace {

cv::Mat noisyImage(int channels) {
    cv::Mat image(60, 80, CV_8UC(channels));
    cv::RNG(7).fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

const std::string earlier = "the earlier file";

// ---- the same bytes and the same outcome as cv::imwrite -------------------------

struct FormatRow : testing_support::NamedCase {
    const char* extension;
    int channels;
    bool written;  // false: the encoder refuses the image (cv::imwrite returns false)
};

const FormatRow formatRows[] = {
    {{"png_grey"}, ".png", 1, true},
    {{"png_colour"}, ".png", 3, true},
    {{"PNG_upperCase"}, ".PNG", 3, true},
    {{"jpg_grey"}, ".jpg", 1, true},
    {{"jpg_colour"}, ".jpg", 3, true},
    {{"jpeg_colour"}, ".jpeg", 3, true},
    {{"bmp_grey"}, ".bmp", 1, true},
    {{"bmp_colour"}, ".bmp", 3, true},
    {{"tif_grey"}, ".tif", 1, true},
    {{"tiff_colour"}, ".tiff", 3, true},
    {{"pgm_grey"}, ".pgm", 1, true},
    {{"ppm_colour"}, ".ppm", 3, true},
    {{"webp_colour"}, ".webp", 3, true},
    // Encoders that write only through a file, which cv::imencode makes in the
    // temporary folder.
    {{"hdr_colour"}, ".hdr", 3, true},
    {{"sr_grey"}, ".sr", 1, true},
    {{"jp2_colour"}, ".jp2", 3, true},
    {{"pfm_grey"}, ".pfm", 1, true},
    // The PPM and PGM encoders refuse the other channel count: cv::imwrite
    // returns false and makes no file.
    {{"ppm_grey"}, ".ppm", 1, false},
    {{"pgm_colour"}, ".pgm", 3, false},
};

class SameAsImwrite : public ::testing::TestWithParam<FormatRow> {};

TEST_P(SameAsImwrite, WritesTheBytesAndGivesTheOutcomeOfImwrite) {
    const FormatRow& row = GetParam();
    ScratchFolder folder;
    const cv::Mat image = noisyImage(row.channels);
    const std::string ours = std::string("ours") + row.extension;
    const std::string theirs = std::string("theirs") + row.extension;
    writeFile(ours, earlier);

    ASSERT_EQ(cv::imwrite(theirs, image), row.written);
    EXPECT_EQ(tryWriteImage(ours, image), row.written);

    if (row.written) {
        EXPECT_TRUE(readFile(ours) == readFile(theirs)) << "the bytes differ from cv::imwrite's";
    } else {
        EXPECT_EQ(readFile(ours), earlier) << "a refused image changed the earlier file";
    }
    const std::set<std::string> made =
        row.written ? std::set<std::string>{"D:", ours, theirs} : std::set<std::string>{"D:", ours};
    EXPECT_EQ(treeOf(folder.path()), made);
}

INSTANTIATE_TEST_SUITE_P(ImageWrite, SameAsImwrite, ::testing::ValuesIn(formatRows), testing_support::CaseName());

// Where the encoder's scratch file cannot be made (OpenCV's temporary folder
// missing), cv::imwrite still writes straight to the destination, and so does
// the library, through its own temporary file.
TEST(ImageWrite, EncodersThatNeedAScratchFileWriteWithoutOpenCVsTemporaryFolder) {
    ScratchFolder folder;
    const char* previous = std::getenv("OPENCV_TEMP_PATH");
    const std::string kept = previous != nullptr ? previous : "";
    setenv("OPENCV_TEMP_PATH", folder.file("missing").c_str(), 1);
    const cv::Mat image = noisyImage(3);
    std::vector<unsigned char> encoded;
    EXPECT_ANY_THROW(cv::imencode(".hdr", image, encoded)) << "the scratch file was made anyway";
    writeFile("ours.hdr", earlier);
    EXPECT_TRUE(tryWriteImage("ours.hdr", image));
    EXPECT_TRUE(cv::imwrite("theirs.hdr", image));
    if (previous != nullptr) {
        setenv("OPENCV_TEMP_PATH", kept.c_str(), 1);
    } else {
        unsetenv("OPENCV_TEMP_PATH");
    }
    EXPECT_TRUE(readFile("ours.hdr") == readFile("theirs.hdr"));
    EXPECT_EQ(treeOf(folder.path()), (std::set<std::string>{"D:", "ours.hdr", "theirs.hdr"}));
}

// What cv::imwrite raises on, the library raises on, before any file is made.
TEST(ImageWrite, RaisesWhereImwriteRaisesAndMakesNoFile) {
    ScratchFolder folder;
    const struct {
        const char* path;
        cv::Mat image;
    } cases[] = {
        {"", noisyImage(1)},      {"no-extension", noisyImage(1)},     {"unknown.xyz", noisyImage(1)},
        {"empty.png", cv::Mat()}, {"two-channels.png", noisyImage(2)},
    };
    for (const auto& c : cases) {
        EXPECT_ANY_THROW(cv::imwrite(c.path, c.image)) << c.path;
        EXPECT_ANY_THROW(tryWriteImage(c.path, c.image)) << c.path;
    }
    EXPECT_EQ(treeOf(folder.path()), std::set<std::string>{"D:"});
}

// The writer of requested outputs raises where the other returns false (a
// write that cannot be made), and writes the same bytes where both succeed.
TEST(ImageWrite, TheOutputWriterRaisesWhereAWriteCannotBeMade) {
    ScratchFolder folder;
    const cv::Mat image = noisyImage(3);
    EXPECT_FALSE(tryWriteImage("missing/frame.png", image));
    EXPECT_THROW(writeImageOrThrow("missing/frame.png", image), std::runtime_error);
    EXPECT_ANY_THROW(writeImageOrThrow("unknown.xyz", image));
    EXPECT_EQ(treeOf(folder.path()), std::set<std::string>{"D:"});
    ASSERT_TRUE(tryWriteImage("tried.png", image));
    EXPECT_NO_THROW(writeImageOrThrow("output.png", image));
    EXPECT_TRUE(readFile("output.png") == readFile("tried.png"));
}

// The format comes from the text after the last '.' of the whole path, as
// cv::imwrite takes it, even where that '.' is in a folder's name.
TEST(ImageWrite, AnExtensionInAFolderNameChoosesTheFormat) {
    ScratchFolder folder;
    std::filesystem::create_directory("ours.png");
    std::filesystem::create_directory("theirs.png");
    const cv::Mat image = noisyImage(3);
    ASSERT_TRUE(cv::imwrite("theirs.png/frame", image));
    EXPECT_TRUE(tryWriteImage("ours.png/frame", image));
    EXPECT_TRUE(readFile("ours.png/frame") == readFile("theirs.png/frame"));
    EXPECT_EQ(treeOf("ours.png"), std::set<std::string>{"frame"});
}

// ---- replacing the destination ----------------------------------------------------

TEST(ImageWrite, ANewFileTakesTheUmaskAndAReplacedOneKeepsItsPermissions) {
    ScratchFolder folder;
    const mode_t previousMask = ::umask(027);
    const cv::Mat image = noisyImage(1);
    EXPECT_TRUE(tryWriteImage("new.png", image));
    writeFile("kept.png", earlier);
    ::chmod("kept.png", 0604);
    EXPECT_TRUE(tryWriteImage("kept.png", image));
    ::umask(previousMask);
    EXPECT_EQ(modeOf("new.png"), 0640u);
    EXPECT_EQ(modeOf("kept.png"), 0604u);
    EXPECT_TRUE(readFile("kept.png") == readFile("new.png"));
}

TEST(ImageWrite, AReplacedFileKeepsItsOwnerWhereTheCallerMayGiveIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    ScratchFolder folder;
    writeFile("owned.png", earlier);
    ASSERT_EQ(::chown("owned.png", 65534, 65534), 0);
    EXPECT_TRUE(tryWriteImage("owned.png", noisyImage(1)));
    struct stat status;
    ASSERT_EQ(::stat("owned.png", &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_NE(readFile("owned.png"), earlier);
}

// Another user's file that the caller may write is written in place: a new file
// could not be given to its owner, so it keeps its owner and its inode, as a
// plain write leaves them.
TEST(ImageWrite, AnotherUsersWritableFileIsWrittenInPlaceAndStaysTheirs) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file for another user to write";
    ScratchFolder folder;
    ::chmod(folder.path().c_str(), 0777);  // the other user could make a temporary file here
    writeFile("theirs.png", earlier);
    ::chmod("theirs.png", 0666);
    struct stat before;
    ASSERT_EQ(::stat("theirs.png", &before), 0);
    const std::string bytes = "the new contents";

    const pid_t child = fork();
    if (child == 0) {  // no image code runs here, only the file calls
        constexpr uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            _exit(2);
        }
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        _exit(quenlar::replaceFileContents("theirs.png", data, bytes.size()) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;

    struct stat after;
    ASSERT_EQ(::stat("theirs.png", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced instead of written in place";
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(readFile("theirs.png"), bytes);
}

// A link, symbolic or hard, is written through in place: every name of the file
// sees the new image, and the link stays a link.
TEST(ImageWrite, LinkedFilesAreWrittenInPlaceSoEveryNameSeesTheNewImage) {
    ScratchFolder folder;
    const cv::Mat image = noisyImage(3);
    ASSERT_TRUE(cv::imwrite("expected.png", image));
    std::filesystem::create_directory("target");
    writeFile("target/image.png", earlier);
    std::filesystem::create_symlink("target/image.png", "symbolic.png");
    writeFile("first-name.png", earlier);
    std::filesystem::create_hard_link("first-name.png", "second-name.png");

    EXPECT_TRUE(tryWriteImage("symbolic.png", image));
    EXPECT_TRUE(tryWriteImage("first-name.png", image));

    EXPECT_TRUE(std::filesystem::is_symlink("symbolic.png"));
    EXPECT_TRUE(readFile("target/image.png") == readFile("expected.png"));
    EXPECT_TRUE(readFile("second-name.png") == readFile("expected.png"));
    EXPECT_EQ(std::filesystem::hard_link_count("first-name.png"), 2u);
    EXPECT_EQ(treeOf(folder.path()), (std::set<std::string>{"D:", "expected.png", "target", "target/image.png",
                                                            "symbolic.png", "first-name.png", "second-name.png"}));
}

}  // namespace
