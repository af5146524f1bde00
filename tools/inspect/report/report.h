// report.html: the page an operator opens from the batch's output folder to look
// at the results. One self-contained file (its style and script inline, admitted
// by hash, nothing fetched), with JPEG thumbnails under thumbs/ linked to the full
// images (for a failed photograph its explain picture), histograms of the scores,
// the radii and the white-pixel ratios of rejected discs, the failure-log lines
// the batch added, the rows counted by the reason they failed, and a table of
// every photograph, failures first, that sorts by column, filters by outcome and
// by reason and shows 100 rows a page, so that a batch of 100 000 photographs
// opens as quickly as one of ten.
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace inspect {

// One photograph of the batch as the report shows it.
struct ReportRow {
    std::size_t index = 0;  // 1-based position in the batch's input
    std::string photo;      // the photograph's path as given, any bytes
    std::int32_t findcirclesStatus = -1;
    std::int32_t radius = -1;
    std::int32_t scoreStatus = -1;
    double score = -1.0;
    std::vector<std::string> written;  // names of its files in the output folder
    std::string framePath;             // the frame path findcircles was given, which
                                       // its failure-log lines hold
    // Why each call stopped: the summary's reason codes ("ok", "no-circle", ...).
    std::string findcirclesReason = "ok";
    std::string scoreReason = "ok";
    // For a failed photograph, the files explaining it in the output folder's
    // thumbnail folder (thumbs/I-STEM-explain.jpg and .json), "" where there is none.
    std::string explainThumbnail;
    std::string explainDocument;
    // The white-pixel ratios of the disc squares its searches rejected.
    std::vector<double> rejectedRatios;
    // Why the photograph could not be read, in file_problem.h's words; "" when it was.
    std::string unreadableCause;
    // The explain picture at the photograph's own size (thumbs/I-STEM-explain.png),
    // which its thumbnail links to; "" where there is none.
    std::string explainPicture;
    // What to do about each failed call, for what its search saw (the side,
    // the cause), as its explain document says; "" for the code's own remedy.
    std::string findcirclesRemedy, scoreRemedy;
    // The summary's warning codes (photograph_warnings.h), in its order.
    std::vector<std::string> warnings;
};

struct ReportSettings {
    std::string fileName = "report.html";  // inside the output folder
    unsigned jobs = 0;                     // threads making thumbnails; 0: one per processor
};

struct ReportOutcome {
    bool written = false;
    std::string path;             // the page, output folder included
    std::size_t thumbnails = 0;   // thumbnails the page shows
    std::size_t noThumbnail = 0;  // images whose thumbnail could not be made
    std::string problem;          // why the page was not written
};

// Makes the thumbnails of one photograph's images that the page shows, unless
// up to date: for the batch's workers to call as each photograph is done, so
// that the work is spread over the batch instead of waiting for writeReport.
// `held` gives, by file name, images the caller still holds with exactly the
// pixels their files read back as; their thumbnails are made from them instead
// of reading the files.
void makeThumbnails(const ReportRow& row, const std::string& outDir, const std::map<std::string, cv::Mat>& held = {});

// Writes the page for `rows` (in input order) into `outDir`, replacing an older
// one whole. Thumbnails of the close-ups, score squares and frames in the rows'
// written files are made first where none at least as new as the image exists
// (after a resumed batch, those of photographs done before it stopped). `logLines` are the
// lines the batch added to the failure log; a line that holds a row's frame path
// is shown with that row, and all of them in a list of their own.
ReportOutcome writeReport(const std::vector<ReportRow>& rows, const std::string& outDir,
                          const std::vector<std::string>& logLines, const ReportSettings& settings = {});

}  // namespace inspect
