// quenlar-inspect explain: why a photograph passes or fails, shown as both
// inspection calls' searches ran on it, in the photograph's own pixels, and
// optionally drawn on it.
#include "arguments.h"
#include "codec_complaints.h"
#include "explain_picture.h"
#include "explanation_json.h"
#include "explanation_text.h"
#include "file_problem.h"
#include "json.h"
#include "quenlar_stages.h"
#include "reason_code.h"
#include "subcommands.h"
#include "usage_error.h"

#include <cstdio>
#include <exception>

namespace inspect {

namespace {

// The picture path's faults that show before any work: no image format for its
// extension, a folder that is not there or may not be written.
void checkPicturePath(const std::string& path) {
    const std::string problem = writeProblem(path);
    if (!problem.empty()) throw UsageError("--picture: cannot write '" + path + "': " + problem);
}

void writePicture(const std::string& path, const cv::Mat& picture) {
    bool written = false;
    try {
        // A throw and a false return both count as not written; the exception's text is dropped,
        // and the cause is asked of writeFailureCause with the path alone.
        written = quenlar::tryWriteImage(path, picture);
    } catch (const std::exception&) {
    }
    if (!written) throw UsageError("--picture: cannot write '" + path + "': " + writeFailureCause(path));
}

}  // namespace

// Runs both calls' searches once into one trace and derives the diagnosis, the picture and the
// answer from it. The picture is written before the answer is printed, so a failed write throws
// before stdout gets a document naming that file. A photograph that fails gives 1 through the
// return value; a mistake in the call leaves as a UsageError.
int runExplain(const std::vector<std::string>& args) {
    std::string picture;
    std::int32_t cropX = 0, cropY = 0;
    bool text = false;
    // The options hold the addresses of the locals above, which are read only after the parse.
    const Command command{
        "explain",
        {"PHOTO"},
        LastPositional::one,
        "Shows why PHOTO passes or fails: for findcircles (retry at 70) and score (retry\n"
        "at 60), every circle search in the order it ran (on the smoothed frame, then on the\n"
        "binarised one), each with every circle found (x, y, r), the circle chosen, its disc\n"
        "square (x, y, side), the square's white-pixel ratio and whether it lies in the\n"
        "accepted band 0.45 to 0.95, then the call's reason and radius. Coordinates are the\n"
        "photograph's own pixels (the flip undone, the margins added back). Nothing but the\n"
        "picture is written.\n"
        "\n"
        "The search runs in this process, not in a worker as batch's do: a photograph\n"
        "that crashes its decoder ends explain, and one that hangs holds it until it is\n"
        "stopped (Ctrl-C, or run it under 'timeout'); the batch row (crashed, time-limit)\n"
        "already named such a photograph, and explain is for the one an operator looks at.",
        {{"--crop-x", "N", &cropX, false, "columns cut off at the left of the photograph"},
         {"--crop-y", "N", &cropY, false, "rows cut off at the top of the photograph"},
         {"--picture", "OUT", &picture, false,
          "write the photograph with every circle found, the chosen ones and their squares and ratios"},
         {"--text", nullptr, &text, false, "a short answer to read, in place of the JSON document"}},
        "Prints one JSON document {\"photo\", \"width\", \"height\", \"crop_x\", \"crop_y\",\n"
        "\"findcircles\": {\"retry_threshold\", \"searches\": [...], \"reason\", \"radius\"}, \"score\":\n"
        "{...}, \"picture\"}; each call also with \"looked_for\", \"reason_words\", \"remedy\",\n"
        "after no-circle \"nearest\" (the disc that is there, or null) and for an accepted\n"
        "disc \"edge_support\", \"edge_warning\" and \"edge_following\", and \"seen\" (what narrows the\n"
        "remedy) and \"warnings\"; \"warnings\" for the photograph: [{\"code\", \"words\", \"remedy\"}]\n"
        "of off-edge, grainy, damaged. Reasons: ok, unreadable, margins-outside, no-circle,\n"
        "retry-no-circle, retry-rejected, square-outside. With --text, a few lines to read\n"
        "instead: each call's reason, its searches, the disc there and what to do. Exits 0 when both calls would\n"
        "succeed, 1 when one would not, 2 on a usage error (also: a --picture that cannot be\n"
        "written).",
        {{"photo.jpg", "why photo.jpg passes or fails, as JSON"},
         {"photo.jpg --picture why.png", "the same, and every search drawn on the photograph"},
         {"photo.jpg | jq -r .findcircles.remedy", "only what to do about findcircles' reason"},
         {"--text photo.jpg", "the same answer in a few lines to read"}}};
    std::vector<std::string> positionals;
    if (!parseArguments(command, args, positionals)) return 0;
    // Refused before the searches, which do the real work; writePicture still checks the write
    // itself, as the folder can change in between.
    if (!picture.empty()) checkPicturePath(picture);
    quenlar::PairTrace traces;
    bool codecComplained = false;
    {
        // The block limits the capture to the searches. The messages have to be read before the
        // object goes out of scope, and only whether there were some is kept.
        const CodecComplaints complaints;  // the codecs' own; the program names the cause
        traces = quenlar::locateBoth(positionals[0], cropX, cropY);
        codecComplained = !complaints.messages().empty();
    }
    // diagnose returns a fresh value, so the cause and the warnings, which are the caller's to
    // set, have to be filled in after it.
    Diagnosis diagnosis = diagnose(traces, cropX, cropY);
    if (traces.findcircles.end == Reason::unreadable) diagnosis.unreadableCause = unreadableCause(positionals[0]);
    // A codec's complaint counts towards the warnings only if the photograph was read all the
    // same; for an unreadable one the reason already tells it.
    diagnosis.warnings = measureWarnings(
        traces, cropX, cropY, codecComplained && traces.findcircles.end != Reason::unreadable, &diagnosis.measures);
    std::string pictureWritten;
    // Without a decoded photograph there is nothing to draw on: no file is written, and the answer
    // is given an empty picture name.
    if (!picture.empty() && !traces.photograph.whole.empty()) {
        writePicture(picture, explainPicture(traces, cropX, cropY, diagnosis));
        pictureWritten = picture;
    }
    if (text) {
        std::fputs(explanationText(positionals[0], cropX, cropY, traces, pictureWritten, diagnosis).c_str(), stdout);
    } else {
        printLine(explanationJson(positionals[0], cropX, cropY, traces, pictureWritten, diagnosis));
    }
    // The answer has been printed by now, for an unreadable photograph too; this report comes in
    // addition to it.
    if (traces.findcircles.end == Reason::unreadable)
        reportUnreadable("explain", positionals[0], diagnosis.unreadableCause);
    // Both have to complete: findcircles completed and score ended by no-circle still gives 1.
    const bool bothSucceed = traces.findcircles.end == Reason::completed && traces.getscore.end == Reason::completed;
    return bothSucceed ? 0 : 1;
}

}  // namespace inspect
