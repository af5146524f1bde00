// Which of some paths a call wrote.
#pragma once

#include "platform.h"

#include <string>
#include <vector>

namespace inspect {

// Remembers the state of some paths before a call, to tell afterwards which of
// them the call wrote: new files, and files whose time, size or identity changed.
class WrittenFiles {
public:
    explicit WrittenFiles(const std::vector<std::string>& paths);

    // The paths written since construction, in the order given, each once.
    std::vector<std::string> written() const;
    bool wrote(const std::string& path) const;

private:
    struct Entry {
        std::string path;
        platform::FileStamp before;
    };
    std::vector<Entry> entries_;
};

}  // namespace inspect
