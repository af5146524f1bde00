// A fresh temporary folder that is the working directory for one test, holding a
// "D:" folder so that the failure log "D:/1.log" lands inside it.
#pragma once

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
std::string readFile(const std::string& path);  // empty when missing
void writeFile(const std::string& path, const std::string& bytes);
// Lines of the failure log without their line ends; fails the test on a line
// that does not end in "\n".
std::vector<std::string> logLines(const std::string& logPath);

}  // namespace testing_support
