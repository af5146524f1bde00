// Destinations that refuse the library's writes: a full device (the node of
// /dev/full), a folder where the file should be, a small file system that is
// full, and files and folders the caller may not write. Each export and each
// written file; after each call the earlier files and log lines are intact, no
// temporary file is left, and the record is the one a failed write gives.
#include "file_rights.h"
#include "named_case.h"
#include "quenlar_library.h"
#include "scratch_folder.h"
#include "write_scenarios.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fault_injection;
using testing_support::modeOf;
using testing_support::readFile;
using testing_support::ScratchFolder;

namespace {

// Where a row puts its obstacle: one of the output files, or the failure log.
struct Target {
    std::optional<File> file;  // empty: the failure log
};
const Target theLog{};

// ---- a full device, a null device or a folder in place of the file ---------------

enum class Obstacle { fullDevice, nullDevice, folder };

struct DestinationRow : testing_support::NamedCase {
    Scenario scenario;
    Target target;
    Obstacle obstacle;
    Expected expected;
};

const DestinationRow destinationRows[] = {
    {{"closeUp_fullDevice"},
     Scenario::closeUpAndFrame,
     {File::closeUp},
     Obstacle::fullDevice,
     {Record::failedWithRadius, {File::frame}, 1}},
    {{"frameOnSuccess_fullDevice"},
     Scenario::closeUpAndFrame,
     {File::frame},
     Obstacle::fullDevice,
     {Record::failedWithRadius, {File::closeUp}, 1}},
    {{"frameNoCircle_fullDevice"}, Scenario::noCircle, {File::frame}, Obstacle::fullDevice, {Record::initial, {}, 0}},
    {{"frameRetryFailed_fullDevice"},
     Scenario::retryFailed,
     {File::frame},
     Obstacle::fullDevice,
     {Record::initial, {}, 0}},
    {{"failurePathFrame_fullDevice"},
     Scenario::failureAfterAcceptance,
     {File::frame},
     Obstacle::fullDevice,
     {Record::failedWithRadius, {}, 1}},
    {{"score_fullDevice"}, Scenario::score, {File::score}, Obstacle::fullDevice, {Record::initial, {}, 0}},
    {{"overlay_fullDevice"}, Scenario::overlay, {File::overlay}, Obstacle::fullDevice, {Record::none, {}, 0}},
    {{"logLine_fullDevice"},
     Scenario::failureAfterAcceptance,
     theLog,
     Obstacle::fullDevice,
     {Record::failedWithRadius, {File::frame}, 0}},
    // A device that takes every byte: written in place, and still a device after.
    {{"closeUp_nullDevice"},
     Scenario::closeUpAndFrame,
     {File::closeUp},
     Obstacle::nullDevice,
     {Record::asWithoutFault, {File::frame}, 0}},
    {{"closeUp_folder"},
     Scenario::closeUpAndFrame,
     {File::closeUp},
     Obstacle::folder,
     {Record::failedWithRadius, {File::frame}, 1}},
    {{"frameOnSuccess_folder"},
     Scenario::closeUpAndFrame,
     {File::frame},
     Obstacle::folder,
     {Record::failedWithRadius, {File::closeUp}, 1}},
    {{"frameNoCircle_folder"}, Scenario::noCircle, {File::frame}, Obstacle::folder, {Record::initial, {}, 0}},
    {{"score_folder"}, Scenario::score, {File::score}, Obstacle::folder, {Record::initial, {}, 0}},
    {{"overlay_folder"}, Scenario::overlay, {File::overlay}, Obstacle::folder, {Record::none, {}, 0}},
    {{"logLine_folder"},
     Scenario::failureAfterAcceptance,
     theLog,
     Obstacle::folder,
     {Record::failedWithRadius, {File::frame}, 0}},
};

// A character device at `path` with the given numbers (/dev/full is 1, 7,
// /dev/null 1, 3): a node of its own, so that a library that renamed over it
// would replace only that node, or, where nodes cannot be made (no privilege), a
// symbolic link to the system's device. False when neither can be made.
bool makeDevice(const std::string& path, unsigned minor) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) return true;
    return ::symlink(minor == 7 ? "/dev/full" : "/dev/null", path.c_str()) == 0;
}

bool isDevice(const std::string& path, unsigned minor) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, minor);
}

class UnwritableDestination : public ::testing::TestWithParam<DestinationRow> {};

TEST_P(UnwritableDestination, LosesNothing) {
    const DestinationRow& row = GetParam();
    const Outcome reference = withoutFault(row.scenario);

    ScratchFolder folder;
    drawPhotograph(row.scenario);
    // With an extension, so that the image writer is found and writes.
    Paths paths = defaultPaths();
    const std::string obstacle = row.target.file ? "obstacle.png" : "D:/1.log";
    if (row.target.file) paths[*row.target.file] = obstacle;
    const unsigned minor = row.obstacle == Obstacle::nullDevice ? 3 : 7;
    const std::string obstaclePath = folder.file(obstacle);
    if (row.obstacle == Obstacle::folder) {
        std::filesystem::create_directory(obstaclePath);
    } else if (!makeDevice(obstaclePath, minor)) {
        GTEST_SKIP() << "cannot make a device or a link to one here: " << std::strerror(errno);
    }
    writeEarlierFiles(paths, folder.logPath());
    const auto treesBefore = treesOf({folder.path()});

    const testing_support::RecordBytes record = callExport(row.scenario, paths);

    expectNothingLost(record, row.expected, paths, reference, folder.logPath(), treesBefore);
    if (row.obstacle == Obstacle::folder) {
        EXPECT_TRUE(std::filesystem::is_directory(obstaclePath));
        EXPECT_TRUE(std::filesystem::is_empty(obstaclePath));
    } else {
        EXPECT_TRUE(isDevice(obstaclePath, minor)) << obstaclePath << " is no longer the device";
    }
}

INSTANTIATE_TEST_SUITE_P(Destination, UnwritableDestination, ::testing::ValuesIn(destinationRows),
                         testing_support::CaseName());

// ---- a small file system that is full ----------------------------------------------

// A size-limited tmpfs mounted inside the scratch folder for one test.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& mountPoint, const std::string& options) : mountPoint_(mountPoint) {
        std::filesystem::create_directory(mountPoint_);
        if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    std::string file(const std::string& name) const { return mountPoint_ + "/" + name; }

    // Takes every free block: one file grown until the file system refuses more.
    void fillBlocks() const {
        const int filler = ::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(filler, 0);
        const std::vector<char> chunk(65536, 'f');
        for (std::size_t size = chunk.size(); size > 0; size /= 2) {
            while (::write(filler, chunk.data(), size) == static_cast<ssize_t>(size)) {
            }
        }
        ::close(filler);
    }

    // Takes every free inode with empty files.
    void fillInodes() const {
        for (int i = 0;; ++i) {
            const int empty = ::open(file("empty" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (empty < 0) break;
            ::close(empty);
        }
    }

private:
    std::string mountPoint_;
    bool mounted_ = false;
    std::string error_;
};

#define MOUNT_OR_SKIP(fs)                                                             \
    if (!(fs).mounted()) {                                                            \
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << (fs).error()           \
                     << "); the full-file-system cases need root with CAP_SYS_ADMIN"; \
    }

enum class Exhausted { blocks, inodes };

struct FullRow : testing_support::NamedCase {
    Scenario scenario;
    File target;
    Exhausted exhausted;
    Expected expected;
};

const FullRow fullRows[] = {
    {{"closeUp"},
     Scenario::closeUpAndFrame,
     File::closeUp,
     Exhausted::blocks,
     {Record::failedWithRadius, {File::frame}, 1}},
    {{"closeUp_noInodeLeft"},
     Scenario::closeUpAndFrame,
     File::closeUp,
     Exhausted::inodes,
     {Record::failedWithRadius, {File::frame}, 1}},
    {{"frameOnSuccess"},
     Scenario::closeUpAndFrame,
     File::frame,
     Exhausted::blocks,
     {Record::failedWithRadius, {File::closeUp}, 1}},
    {{"frameNoCircle"}, Scenario::noCircle, File::frame, Exhausted::blocks, {Record::initial, {}, 0}},
    {{"frameRetryFailed"}, Scenario::retryFailed, File::frame, Exhausted::blocks, {Record::initial, {}, 0}},
    {{"failurePathFrame"},
     Scenario::failureAfterAcceptance,
     File::frame,
     Exhausted::blocks,
     {Record::failedWithRadius, {}, 1}},
    {{"score"}, Scenario::score, File::score, Exhausted::blocks, {Record::initial, {}, 0}},
    {{"overlay"}, Scenario::overlay, File::overlay, Exhausted::blocks, {Record::none, {}, 0}},
};

class FullFileSystem : public ::testing::TestWithParam<FullRow> {};

TEST_P(FullFileSystem, LosesNothing) {
    const FullRow& row = GetParam();
    const Outcome reference = withoutFault(row.scenario);

    ScratchFolder folder;
    SmallFileSystem full(folder.file("full"), "size=1m,nr_inodes=64");
    MOUNT_OR_SKIP(full);
    drawPhotograph(row.scenario);
    Paths paths = defaultPaths();
    paths[row.target] = full.file(nameOf(row.target) + std::string(".png"));
    writeEarlierFiles(paths, folder.logPath());
    if (row.exhausted == Exhausted::blocks) full.fillBlocks();
    if (row.exhausted == Exhausted::inodes) full.fillInodes();
    const auto treesBefore = treesOf({folder.path()});

    const testing_support::RecordBytes record = callExport(row.scenario, paths);

    expectNothingLost(record, row.expected, paths, reference, folder.logPath(), treesBefore);
}

INSTANTIATE_TEST_SUITE_P(Destination, FullFileSystem, ::testing::ValuesIn(fullRows), testing_support::CaseName());

// The log on the full file system, ending four bytes before the end of its last
// block: the line's first bytes fit, the rest would need a block there is not.
// The write stops short and the fragment is cut off; the earlier lines stay.
TEST(FullFileSystemLog, ALineThatDoesNotFitIsLeftOutWholeAndTheEarlierLinesStay) {
    ScratchFolder folder;
    SmallFileSystem full(folder.file("full"), "size=256k");
    MOUNT_OR_SKIP(full);
    drawPhotograph(Scenario::failureAfterAcceptance);
    std::filesystem::remove(folder.file("D:"));
    std::filesystem::create_directory(full.file("D"));
    std::filesystem::create_directory_symlink(full.file("D"), folder.file("D:"));
    std::string earlier;
    while (earlier.size() < 4096 - 4) earlier += "an earlier line\n";
    earlier.resize(4096 - 4 - 1);
    earlier += "\n";
    testing_support::writeFile(folder.logPath(), earlier);
    full.fillBlocks();

    const Paths paths = defaultPaths();
    const auto record = callExport(Scenario::failureAfterAcceptance, paths);

    EXPECT_EQ(record, expectedRecord(Record::failedWithRadius, withoutFault(Scenario::failureAfterAcceptance)));
    EXPECT_EQ(readFile(folder.logPath()), earlier);
    EXPECT_TRUE(testing_support::fileExists("frame.png"));
}

// ---- files and folders the caller may not write ------------------------------------

// Root writes any file whatever its permissions, so these cases run without
// root's file rights: when the test process is root, it runs the current test
// again in a child process that has dropped them and takes that run's result.
// True when the caller is to go on with the test itself.
bool runsUnprivileged() {
    if (!testing_support::holdsFileRights()) return true;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const pid_t child = fork();
    if (child == 0) {
        if (!testing_support::dropFileRights()) _exit(90);
        ::execl("/proc/self/exe", "fault_destinations_test", filter.c_str(), static_cast<char*>(nullptr));
        _exit(91);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the run without file rights failed (wait status " << status << ")";
    return false;
}

struct PermissionRow : testing_support::NamedCase {
    Scenario scenario;
    File target;
    Expected expected;
};

// A read-only file in a writable folder: renaming over it would succeed, but a
// write into it fails, and so must the library's.
const PermissionRow readOnlyRows[] = {
    {{"closeUp"}, Scenario::closeUpAndFrame, File::closeUp, {Record::failedWithRadius, {File::frame}, 1}},
    {{"frameNoCircle"}, Scenario::noCircle, File::frame, {Record::initial, {}, 0}},
    {{"failurePathFrame"}, Scenario::failureAfterAcceptance, File::frame, {Record::failedWithRadius, {}, 1}},
    {{"score"}, Scenario::score, File::score, {Record::initial, {}, 0}},
    {{"overlay"}, Scenario::overlay, File::overlay, {Record::none, {}, 0}},
};

class ReadOnlyDestination : public ::testing::TestWithParam<PermissionRow> {};

TEST_P(ReadOnlyDestination, IsLeftAsItWasAndTheWriteFails) {
    if (!runsUnprivileged()) return;
    const PermissionRow& row = GetParam();
    const Outcome reference = withoutFault(row.scenario);

    ScratchFolder folder;
    drawPhotograph(row.scenario);
    const Paths paths = defaultPaths();
    writeEarlierFiles(paths, folder.logPath());
    ::chmod(paths.at(row.target).c_str(), 0444);
    const auto treesBefore = treesOf({folder.path()});

    const auto record = callExport(row.scenario, paths);

    expectNothingLost(record, row.expected, paths, reference, folder.logPath(), treesBefore);
    EXPECT_EQ(modeOf(paths.at(row.target)), 0444u);
}

INSTANTIATE_TEST_SUITE_P(Destination, ReadOnlyDestination, ::testing::ValuesIn(readOnlyRows),
                         testing_support::CaseName());

// A folder that takes no new file holds writable files: no temporary file can be
// made beside them, so they are written in place, as before.
TEST(ClosedFolder, WritableFilesInAFolderThatTakesNoNewFileAreWrittenInPlace) {
    if (!runsUnprivileged()) return;
    const Outcome closeUps = withoutFault(Scenario::closeUpAndFrame);
    const Outcome overlay = withoutFault(Scenario::overlay);

    ScratchFolder folder;
    std::filesystem::create_directory(folder.file("out"));
    Paths paths = defaultPaths();
    for (auto& [file, path] : paths) path = "out/" + path;
    writeEarlierFiles(paths, folder.logPath());
    ::chmod(folder.file("out").c_str(), 0555);
    const auto treesBefore = treesOf({folder.file("out")});

    drawPhotograph(Scenario::closeUpAndFrame);
    EXPECT_EQ(callExport(Scenario::closeUpAndFrame, paths), closeUps.record);
    drawPhotograph(Scenario::overlay);
    callExport(Scenario::overlay, paths);

    EXPECT_EQ(readFile(paths.at(File::closeUp)), closeUps.files.at(File::closeUp));
    EXPECT_EQ(readFile(paths.at(File::frame)), closeUps.files.at(File::frame));
    EXPECT_EQ(readFile(paths.at(File::overlay)), overlay.files.at(File::overlay));
    EXPECT_EQ(treesOf({folder.file("out")}), treesBefore);
    ::chmod(folder.file("out").c_str(), 0755);
}

}  // namespace
