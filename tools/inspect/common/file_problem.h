// Why a file cannot be read or written, in the words every subcommand prints:
// one line on stderr, "quenlar-inspect: SUBCOMMAND: cannot read 'PATH': CAUSE" or
// "... cannot write 'PATH': CAUSE", and the same cause in the batch's explain
// documents and report. The words are made here and nowhere else, and never
// carry OpenCV's own text.
#pragma once

#include <string>
#include <vector>

namespace inspect {

// Why the photograph at `path` cannot be read: "no such file", "it is a folder",
// "no permission to read it", "the file is empty", "not in an image format the
// decoders know" or "the image is damaged" (its format is known, its decoding
// fails). "" when it reads. Decodes the photograph only when every other check
// passes, so a caller asks after a read failed, not before each read.
std::string readProblem(const std::string& path);

// The same for a photograph a call could not read: never "", "the image is
// damaged" when the file reads now.
std::string unreadableCause(const std::string& path);

// What stops an image file being written at `path`, seen before writing: "no
// such folder F", "no image format for the extension '.X' (try .png or .jpg)",
// "no permission to write in F", "a folder is in its place". "" when none.
std::string writeProblem(const std::string& path);

// Why writing an image to `path` failed: writeProblem's words, else "the disk is
// full" when its file system has no room left, else "the image could not be
// written".
std::string writeFailureCause(const std::string& path);

// Standard error sent to the null device while it lives (platform.h's
// silenceStderr): around the library's calls and the decoding of a single
// subcommand, whose failures the program names itself. Left alone when
// OPENCV_LOG_LEVEL is set: whoever set it wants to see.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

// "cannot read 'PATH': CAUSE" and "cannot write 'PATH': CAUSE".
std::string cannotReadLine(const std::string& path, const std::string& cause);
std::string cannotWriteLine(const std::string& path, const std::string& cause);

// The stderr lines.
void reportUnreadable(const char* subcommand, const std::string& path, const std::string& cause);
void reportUnwritable(const char* subcommand, const std::string& path, const std::string& cause);

}  // namespace inspect

namespace inspect {

// After a call of findcircles or score: what stops the photograph or an output,
// in cannotReadLine's or cannotWriteLine's words, as reportCallFiles says it;
// "" when nothing does.
std::string callFilesProblem(const std::string& photo, bool unreadable, bool writeFailed,
                             const std::vector<std::string>& outputs, const std::vector<std::string>& written);

// After a call of findcircles or score: the stderr lines for the photograph
// when the call could not read it (`unreadable`), else for the first of
// `outputs` (paths given, "" for none) that was not written and cannot be, and
// when the call failed writing (`writeFailed`) and none of them shows why, the
// cause for the first output not written: one line at most.
void reportCallFiles(const char* subcommand, const std::string& photo, bool unreadable, bool writeFailed,
                     const std::vector<std::string>& outputs, const std::vector<std::string>& written);

}  // namespace inspect
