/*
 * Leaves beside the thumbnails what explains a failed photograph, and later removes, copies or
 * reads it back. Writing diagnoses the traces once, and that one diagnosis feeds the thumbnail,
 * the full-size picture and the JSON document, so the three agree. No failure is reported to the
 * caller: the file concerned is simply absent. Removing and copying go by the list of
 * explainFileNames, while rejectedRatios works on the document's text alone.
 */
#include "explain_files.h"

#include "atomic_file.h"
#include "explain_picture.h"
#include "explanation_json.h"
#include "file_problem.h"
#include "number_from_text.h"
#include "output_folder.h"
#include "thumbnails.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace inspect {

namespace fs = std::filesystem;

void writeExplainFiles(const std::string& outDir, const OutputNames& names, const std::string& photo,
                       std::int32_t cropX, std::int32_t cropY, const quenlar::PairTrace& traces,
                       const PhotographWarnings& warnings, const WarningMeasures& measures) {
    // With the diagnostic search: a few milliseconds for a photograph that
    // failed, against some 200 of CPU time that each photograph costs.
    Diagnosis diagnosis = diagnose(traces, cropX, cropY);
    diagnosis.warnings = warnings;
    diagnosis.measures = measures;
    if (traces.findcircles.end == quenlar::CallEnd::unreadable) diagnosis.unreadableCause = unreadableCause(photo);
    // The two calls write different files, so each is checked on its own and both causes can be
    // set for one photograph.
    if (traces.findcircles.end == quenlar::CallEnd::writeFailed) {
        diagnosis.findcirclesWriteCause = writeFailureCause(inFolder(outDir, names.closeUp));
    }
    if (traces.getscore.end == quenlar::CallEnd::writeFailed) {
        diagnosis.getscoreWriteCause = writeFailureCause(inFolder(outDir, names.score));
    }
    const cv::Mat thumbnail = explainThumbnail(traces, cropX, cropY, thumbnailLongSide, diagnosis);
    if (!thumbnail.empty()) writeThumbnail(outDir, names.explain, thumbnail);
    // The thumbnail above may have been skipped, but the document below is attempted for every
    // photograph, so the folder is made here in any case.
    std::error_code ignored;
    fs::create_directories(fs::path(outDir) / thumbnailFolder, ignored);
    std::string problem;  // left out when it cannot be written, as a thumbnail is
    const cv::Mat picture = explainPicture(traces, cropX, cropY, diagnosis);
    if (!picture.empty()) quenlar::tryWriteImage(inFolder(outDir, explainPictureName(names)), picture);
    writeFileAtomically(inFolder(outDir, explainDocumentName(names)),
                        explanationJson(photo, cropX, cropY, traces, "", diagnosis) + "\n", Flush::none, problem);
}

void removeExplainFiles(const std::string& outDir, const OutputNames& names) {
    for (const std::string& name : explainFileNames(names)) {
        std::error_code ignored;
        // With an error_code, remove does not throw, and a file that is not there is no error, so
        // names the photograph never had can be listed.
        fs::remove(inFolder(outDir, name), ignored);
    }
}

void copyExplainFiles(const std::string& from, const std::string& to, const OutputNames& names) {
    for (const std::string& name : explainFileNames(names)) {
        std::error_code error;
        // An unreadable photograph has only the document, so a missing name is passed over, and
        // the folder in `to` is made only once there is something to copy.
        if (!fs::is_regular_file(inFolder(from, name), error)) continue;
        fs::create_directories(fs::path(to) / thumbnailFolder, error);
        // One that cannot be copied leaves the report without it, as one that
        // cannot be made does.
        fs::copy_file(inFolder(from, name), inFolder(to, name), fs::copy_options::overwrite_existing, error);
    }
}

std::vector<double> rejectedRatios(const std::string& document) {
    // The document's searches each hold "ratio": R, then "accepted": B (explanation_json.cpp).
    static const std::string ratioKey = "\"ratio\": ";
    static const std::string rejected = "\"accepted\": false";
    std::vector<double> ratios;
    // For a text holding "ratio": 0.42, and on the next line "accepted": false, `end` is the comma
    // after 0.42 and `verdict` the quote that opens "accepted", so 0.42 is taken. With true there,
    // it is not. The keys are matched with their exact spacing, so the document's layout must not
    // change without this.
    for (std::size_t at = document.find(ratioKey); at != std::string::npos; at = document.find(ratioKey, at)) {
        at += ratioKey.size();
        const std::size_t end = document.find_first_of(",\n", at);
        if (end == std::string::npos) break;
        double ratio = 0;
        const std::size_t verdict = document.find_first_not_of(" \n,", end);
        // The npos check has to come before compare, which throws for a position past the end of
        // the text.
        if (numberFromText(document.substr(at, end - at), ratio) && verdict != std::string::npos &&
            document.compare(verdict, rejected.size(), rejected) == 0) {
            ratios.push_back(ratio);
        }
    }
    return ratios;
}

}  // namespace inspect
