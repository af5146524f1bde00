// A fresh temporary folder that is the working directory for one test, holding a
// "D:" folder so that the failure log "D:/1.log" lands inside it.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

class ScratchFolder {
public:
    explicit ScratchFolder(bool withLogDrive = true);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string logPath() const { return path_ + "/D:/1.log"; }

private:
    std::string path_;
    std::string previousDirectory_;
};

bool fileExists(const std::string& path);
// Every file and folder below `root`, relative to it.
std::set<std::string> treeOf(const std::string& root);
// The bytes of every file below `root`, by its path relative to `root`.
std::map<std::string, std::string> filesBelow(const std::string& root);

// When the file at `path` was last written, to the nanosecond, and which file it
// is: a file written again, or replaced by another, has another stamp. Zero for
// a path that cannot be read.
struct FileStamp {
    long long modified = 0;  // nanoseconds since the epoch
    ino_t inode = 0;
    bool operator==(const FileStamp& o) const { return modified == o.modified && inode == o.inode; }
};
FileStamp fileStamp(const std::string& path);

// The permission bits (07777) of the file at `path`; 0 when it cannot be read.
mode_t modeOf(const std::string& path);
std::string readFile(const std::string& path);  // empty when missing
void writeFile(const std::string& path, const std::string& bytes);
// Lines of the failure log without their line ends; fails the test on a line
// that does not end in "\n".
std::vector<std::string> logLines(const std::string& logPath);

}  // namespace testing_support
