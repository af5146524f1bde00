/*
 * Brings the working folder to the state an input asks for, then makes the input's one call and
 * compares the folder's entries before and after it. resetWorkingFolder has to run first, because
 * callAndCheck takes whatever it finds as the starting state. The check function of the export
 * judges the outcome and names it; what is judged here is which entries appeared, vanished or were
 * replaced.
 */
#include "call_checks.h"

#include "export_checks.h"
#include "fuzz_support.h"

#include <filesystem>
#include <fstream>
#include <set>

namespace fuzz {
namespace {

namespace fs = std::filesystem;

// Holds names only, so a changed content goes unnoticed here. fs::relative resolves symbolic
// links: the links to /dev/full are listed under their target's path and share one entry, which is
// why callAndCheck looks at them separately.
std::set<std::string> treeOf(const fs::path& folder) {
    std::set<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        entries.insert(fs::relative(entry.path(), folder).string());
    }
    return entries;
}

}  // namespace

void resetWorkingFolder(const CallInput& input) {
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name == "sub") {
            for (const fs::directory_entry& inner : fs::directory_iterator(entry.path())) {
                fs::remove_all(inner.path());
            }
        } else if (name != "blocker" && name != fullOutputLink && name != fullFrameLink) {
            fs::remove_all(entry.path());
        }
    }
    fs::create_directories("sub");
    if (!exists("blocker")) std::ofstream("blocker") << "a file, not a folder\n";
    for (const char* link : {fullOutputLink, fullFrameLink}) {
        if (!fs::is_symlink(link)) fs::create_symlink("/dev/full", link);
    }
    // The loop above removed any "D:" of the input before, so each case builds from nothing and
    // `missing` has nothing to do. Opening /dev/full succeeds and writing to it fails, which
    // stands for a full disk.
    switch (static_cast<LogFolder>(input.logFolder)) {
        case LogFolder::present: fs::create_directories("D:"); break;
        case LogFolder::missing: break;
        case LogFolder::aFile: std::ofstream("D:") << "a file where the log's folder should be\n"; break;
        case LogFolder::full:
            fs::create_directories("D:");
            fs::create_symlink("/dev/full", logPath);
            break;
        case LogFolder::earlierLine:
        case LogFolder::fragment:
            fs::create_directories("D:");
            std::ofstream(logPath, std::ios::binary)
                << (input.logFolder == std::uint8_t(LogFolder::earlierLine) ? earlierLogLine : logFragment);
            break;
    }
}

std::string callAndCheck(const CallInput& input) {
    const Call call(input);
    const std::set<std::string> before = treeOf(".");
    std::string outcome;
    switch (input.target) {
        case Target::findcircles: outcome = checkFindcircles(call); break;
        case Target::getscore: outcome = checkGetscore(call); break;
        case Target::getStruct1: outcome = checkGetStruct1(call); break;
        case Target::calcRatio: outcome = checkCalcRatio(call); break;
        case Target::convertString: outcome = checkConvertString(call); break;
    }
    // Nothing but the output, the frame and the log may appear, and nothing that
    // was there may go: no temporary file left behind, no file in a wrong place.
    const std::set<std::string> after = treeOf(".");
    // A file put in a link's place would bear the output's or the frame's own name and pass the
    // comparison below.
    for (const char* link : {fullOutputLink, fullFrameLink}) {
        require(fs::is_symlink(link) && fs::read_symlink(link) == "/dev/full",
                std::string("the call replaced the link ") + link);
    }
    for (const std::string& entry : before) {
        require(after.count(entry) == 1, "the call removed " + entry);
    }
    for (const std::string& entry : after) {
        if (before.count(entry) == 1) continue;
        // Names must match in full, so a folder the call creates is refused too: "missing" is not
        // "missing/out.png". Only findcircles may leave a frame or a log.
        const bool allowed = (named(call.output.text) && entry == call.output.text) ||
                             (input.target == Target::findcircles &&
                              ((named(call.frame.text) && entry == call.frame.text) || entry == logPath));
        require(allowed, "the call left " + entry);
    }
    return outcome;
}

}  // namespace fuzz
