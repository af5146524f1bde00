// quenlar-inspect given files it cannot read or paths it cannot write: every
// subcommand says which file and why on one stderr line, in the same words,
// exits with its documented status and writes nothing. As root, whose reads
// and writes a file's mode does not stop, the program runs without root's file
// rights, so that "no permission" is what it meets.
#include "file_rights.h"
#include "inspect_program.h"
#include "json_value.h"
#include "named_case.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

using testing_support::inspect;
using testing_support::ProgramRun;
using testing_support::readFile;
using testing_support::saveImage;
using testing_support::ScratchFolder;
using testing_support::treeOf;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

// The inputs every case picks from, made in the scratch folder: a photograph that
// reads, and one of each way a file fails to.
void makeInputs() {
    saveImage("disc.png", testing_support::smallDiscPhotograph());
    fs::create_directory("folder.png");
    writeFile("empty.png", "");
    writeFile("text.png", "a note, not a photograph\n");
    const std::string png = readFile("disc.png");
    writeFile("damaged.png", png.substr(0, png.size() / 3));
    std::vector<unsigned char> jpeg;
    cv::imencode(".jpg", testing_support::smallDiscPhotograph(), jpeg);
    writeFile("damaged.jpg", std::string(jpeg.begin(), jpeg.begin() + 64));
    writeFile("locked.png", png);
    ::chmod("locked.png", 0);
    fs::create_directory("locked");
    ::chmod("locked", 0555);
}

// Runs the program so that file modes stop it, as root too.
ProgramRun inspectWithoutPrivilege(const std::vector<std::string>& args) {
    return testing_support::runWithoutFileRights(QUENLAR_INSPECT_PATH, args);
}

struct BadInputCase {
    std::string name;
    std::vector<std::string> args;
    int exitCode;
    std::string line;  // the one stderr line, after "quenlar-inspect: "
};

std::ostream& operator<<(std::ostream& os, const BadInputCase& row) { return os << row.name; }

const char* const cannotRead[][2] = {
    {"missing.png", "no such file"},
    {"folder.png", "it is a folder"},
    {"empty.png", "the file is empty"},
    {"text.png", "not in an image format the decoders know"},
    {"damaged.png", "the image is damaged"},
    {"damaged.jpg", "the image is damaged"},
    {"locked.png", "no permission to read it"},
};

// Each of them given to every subcommand that reads a photograph.
std::vector<BadInputCase> unreadableCases() {
    std::vector<BadInputCase> cases;
    for (const auto& [file, cause] : cannotRead) {
        std::string stem = file;
        std::replace(stem.begin(), stem.end(), '.', '_');
        const std::string said = std::string("cannot read '") + file + "': " + cause;
        cases.push_back({"findcircles_" + stem,
                         {"findcircles", file, "--out", "closeup.png", "--frame", "frame.png"},
                         1,
                         "findcircles: " + said});
        cases.push_back({"score_" + stem, {"score", file, "--out", "score.png"}, 1, "score: " + said});
        cases.push_back({"overlay_" + stem, {"overlay", file, "overlay.png"}, 1, "overlay: " + said});
        cases.push_back({"explain_" + stem, {"explain", file, "--picture", "picture.png"}, 1, "explain: " + said});
    }
    return cases;
}

// Outputs that cannot be written, on the photograph that reads.
const BadInputCase unwritableCases[] = {
    {"sampleInAMissingFolder",
     {"sample", "gone/photo.png"},
     1,
     "sample: cannot write 'gone/photo.png': no such folder gone"},
    {"sampleOfNoFormat",
     {"sample", "photo.xyz"},
     1,
     "sample: cannot write 'photo.xyz': no image format for the extension '.xyz' (try .png or .jpg)"},
    {"sampleOnAFolder", {"sample", "folder.png"}, 1, "sample: cannot write 'folder.png': a folder is in its place"},
    {"sampleWithoutPermission",
     {"sample", "locked/photo.png"},
     1,
     "sample: cannot write 'locked/photo.png': no permission to write in locked"},
    {"findcirclesInAMissingFolder",
     {"findcircles", "disc.png", "--out", "gone/c.png", "--frame", "gone/f.png"},
     1,
     "findcircles: cannot write 'gone/c.png': no such folder gone"},
    {"findcirclesOfNoFormat",
     {"findcircles", "disc.png", "--out", "c.xyz", "--frame", "f.xyz"},
     1,
     "findcircles: cannot write 'c.xyz': no image format for the extension '.xyz' (try .png or .jpg)"},
    {"findcirclesWithoutPermission",
     {"findcircles", "disc.png", "--out", "locked/c.png", "--frame", "locked/f.png"},
     1,
     "findcircles: cannot write 'locked/c.png': no permission to write in locked"},
    {"scoreInAMissingFolder",
     {"score", "disc.png", "--out", "gone/s.png"},
     1,
     "score: cannot write 'gone/s.png': no such folder gone"},
    {"scoreWithoutPermission",
     {"score", "disc.png", "--out", "locked/s.png"},
     1,
     "score: cannot write 'locked/s.png': no permission to write in locked"},
    {"overlayInAMissingFolder",
     {"overlay", "disc.png", "gone/o.png"},
     1,
     "overlay: cannot write 'gone/o.png': no such folder gone"},
    {"overlayOfNoFormat",
     {"overlay", "disc.png", "o.xyz"},
     1,
     "overlay: cannot write 'o.xyz': no image format for the extension '.xyz' (try .png or .jpg)"},
    {"overlayWithoutPermission",
     {"overlay", "disc.png", "locked/o.png"},
     1,
     "overlay: cannot write 'locked/o.png': no permission to write in locked"},
    {"explainPictureWithoutPermission",
     {"explain", "disc.png", "--picture", "locked/p.png"},
     2,
     "explain: --picture: cannot write 'locked/p.png': no permission to write in locked"},
};

void expectOneLineAndNothingWritten(const BadInputCase& row) {
    const ScratchFolder scratch(false);
    makeInputs();
    const auto before = treeOf(".");
    const ProgramRun run = inspectWithoutPrivilege(row.args);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_EQ(run.err, std::string("quenlar-inspect: ") + row.line + "\n");
    EXPECT_EQ(run.err.find("OpenCV("), std::string::npos);
    EXPECT_EQ(treeOf("."), before);
}

class Unreadable : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(Unreadable, IsOneLineNamingTheCause) { expectOneLineAndNothingWritten(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Inputs, Unreadable, ::testing::ValuesIn(unreadableCases()), testing_support::CaseName());

class Unwritable : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(Unwritable, IsOneLineNamingTheCause) { expectOneLineAndNothingWritten(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Outputs, Unwritable, ::testing::ValuesIn(unwritableCases), testing_support::CaseName());

// A file system with no room: the write fails part-way, leaves nothing, and the
// line says the disk is full.
TEST(Unwritable, OnAFullDiskSaysSo) {
    const ScratchFolder scratch(false);
    makeInputs();
    fs::create_directory("full");
    if (::mount("tmpfs", "full", "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
    {
        std::ofstream filler("full/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    const auto before = treeOf(".");
    const std::vector<std::vector<std::string>> calls = {
        {"sample", "full/photo.png"},
        {"findcircles", "disc.png", "--out", "full/c.png", "--frame", "full/f.png"},
        {"score", "disc.png", "--out", "full/s.png"},
        {"overlay", "disc.png", "full/o.png"},
    };
    for (const auto& args : calls) {
        const ProgramRun run = inspect(args);
        EXPECT_EQ(run.exitCode, 1) << args[0];
        const std::string output = args[0] == "sample" || args[0] == "overlay" ? args[args.size() - 1] : args[3];
        EXPECT_EQ(run.err, "quenlar-inspect: " + args[0] + ": cannot write '" + output + "': the disk is full\n");
        EXPECT_EQ(treeOf("."), before) << args[0];
    }
    ::umount2("full", MNT_DETACH);
}

// The batch goes on past photographs it cannot read; each explain document it
// leaves says why, in the same words.
TEST(Batch, ExplainDocumentsNameWhyAPhotographCannotBeRead) {
    const ScratchFolder scratch(false);
    makeInputs();
    std::vector<std::string> args = {"batch", "--out", "out", "--jobs", "2"};
    for (const auto& [file, cause] : cannotRead) args.push_back(file);
    const ProgramRun run = inspectWithoutPrivilege(args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Nothing of OpenCV's or its decoders' own text: only the program's lines.
    for (const char* foreign : {"OpenCV(", "[ WARN", "libpng", "JPEG"}) {
        EXPECT_EQ(run.err.find(foreign), std::string::npos) << run.err;
    }
    for (std::size_t i = 0; i < std::size(cannotRead); ++i) {
        const std::string document =
            "out/thumbs/" + std::to_string(i + 1) + "-" + fs::path(cannotRead[i][0]).stem().string() + "-explain.json";
        const testing_support::JsonValue explained = testing_support::parseJson(readFile(document));
        EXPECT_EQ(explained["unreadable"].text, cannotRead[i][1]) << document;
        EXPECT_EQ(explained["findcircles"]["reason"].text, "unreadable") << document;
    }
}

}  // namespace
