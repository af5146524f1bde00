/*
 * Takes one photograph from its job to its summary row, with the files in the output folder as the
 * evidence of what was written. The order matters: old files go first, then the inspection runs,
 * then a failure's explain files are written, then the folder is looked at, and the thumbnails
 * come last from the finished row. The other two functions serve a photograph that was not
 * completed: one makes a row without any inspection, the other clears what was left in the folder.
 */
#include "photograph_row.h"

#include "batch_report.h"
#include "earlier_run.h"
#include "explain_files.h"
#include "output_folder.h"
#include "output_names.h"
#include "thumbnails.h"

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace inspect {

namespace fs = std::filesystem;

SummaryRow photographRow(const BatchSettings& settings, const std::string& photo, std::size_t index,
                         std::size_t photoCount, const std::string& caption1, const std::string& caption2) {
    const OutputNames names = outputNames(photo, index, photoCount);
    PhotoJob job;
    job.photo = photo;
    job.index = index;
    job.caption1 = caption1;
    job.caption2 = caption2;
    job.closeUpPath = inFolder(settings.outDir, names.closeUp);
    job.framePath = inFolder(settings.outDir, names.frame);
    job.scorePath = inFolder(settings.outDir, names.score);
    for (const std::string* path : {&job.closeUpPath, &job.framePath, &job.scorePath}) {
        std::error_code ignored;
        fs::remove(*path, ignored);  // what exists afterwards was written now
    }
    // Also before the inspection, since a photograph that now succeeds writes no explain files and
    // would otherwise keep those of its earlier failure.
    removeExplainFiles(settings.outDir, names);
    const PhotoRecords records = inspectPhotograph(settings, job);
    SummaryRow row;
    row.index = index;
    row.photo = photo;
    row.findcirclesStatus = records.found.status;
    row.radius = records.found.radius;
    row.scoreStatus = records.scored.status;
    row.score = records.scored.score;
    row.findcirclesReason = records.findcirclesReason;
    row.scoreReason = records.scoreReason;
    row.warnings = records.warnings;
    if (!row.succeeded()) {
        writeExplainFiles(settings.outDir, names, photo, settings.cropX, settings.cropY, records.trace,
                          records.warnings, records.measures);
    }
    // Both calls' statuses are left aside here: a failed photograph can still have written some of
    // its outputs, and the row lists those in the order close-up, frame, score.
    for (const std::string* name : names.all()) {
        std::error_code ignored;
        if (fs::is_regular_file(inFolder(settings.outDir, *name), ignored)) row.written.push_back(*name);
    }
    // The library does not look at whether its frame was saved; the folder
    // tells. A failed findcircles whose frame is not there failed writing.
    if (row.findcirclesStatus != 1 && !listsEveryOutput(row, names, settings.saveFrame)) {
        row.findcirclesReason = Reason::writeFailed;
    }
    // The outputs are PNG files, which read back as exactly these pixels.
    std::map<std::string, cv::Mat> held;
    // The pairs only point at the names and images, which live in `names` and `records` until the
    // function returns.
    const std::pair<const std::string*, const cv::Mat*> images[] = {{&names.closeUp, &records.images.closeUp},
                                                                    {&names.frame, &records.images.frame},
                                                                    {&names.score, &records.images.scoredSquare}};
    for (const auto& [name, image] : images) {
        // An empty image means that its file was not written or that the batch goes through the
        // exports, which hand back no images; `held` then has no entry for that name.
        if (!image->empty()) held[*name] = *image;
    }
    // Has to follow the loop over the folder, because the row passed on must already list its
    // written files.
    makeBatchThumbnails(row, settings.outDir, held);
    return row;
}

// Only the position, the path and the reasons are set; the statuses, measurements and warnings
// keep the defaults of SummaryRow, and `written` stays empty.
SummaryRow lostRow(const std::string& photo, std::size_t index, Reason reason) {
    SummaryRow row;
    row.index = index;
    row.photo = photo;
    row.findcirclesReason = row.scoreReason = reason;
    return row;
}

void removePhotographFiles(const std::string& outDir, const OutputNames& names) {
    // Kept as two lists because temporary files are found in two ways: beside a thumbnail by the
    // added ".new", for the outputs by removeKilledWrites.
    std::vector<std::string> inFolderNames, thumbnailNames;
    for (const std::string* name : names.all()) {
        inFolderNames.push_back(*name);
        thumbnailNames.push_back(thumbnailName(*name));
    }
    thumbnailNames.push_back(explainThumbnailName(names));
    thumbnailNames.push_back(explainDocumentName(names));
    std::vector<std::string> all = inFolderNames;
    for (const std::string& name : thumbnailNames) {
        all.push_back(name);
        all.push_back(name + ".new");  // a thumbnail's write in progress (atomic_file.h)
    }
    // Many of these names usually do not exist, which remove does not count as an error; a file
    // that cannot be removed does not keep the others from being tried.
    for (const std::string& name : all) {
        std::error_code ignored;
        fs::remove(inFolder(outDir, name), ignored);
    }
    removeKilledWrites(outDir, inFolderNames);
}

}  // namespace inspect
