/*
 * Derives the explain files' names from the one name in OutputNames, by way of thumbnailName, so
 * that the code that writes, removes, copies or looks for them agrees on them.
 */
#include "explain_names.h"

#include "thumbnails.h"

#include <filesystem>

namespace inspect {

namespace fs = std::filesystem;

std::string explainThumbnailName(const OutputNames& names) { return thumbnailName(names.explain); }

std::string explainDocumentName(const OutputNames& names) {
    return fs::path(thumbnailName(names.explain)).replace_extension(".json").string();
}

std::string explainPictureName(const OutputNames& names) {
    return fs::path(thumbnailName(names.explain)).replace_extension(".png").string();
}

std::vector<std::string> explainFileNames(const OutputNames& names) {
    return {explainThumbnailName(names), explainPictureName(names), explainDocumentName(names)};
}

std::vector<std::string> explainFilesOfRow(const SummaryRow& row, const OutputNames& names) {
    // Only the findcircles reason is looked at, because lostRow gives both calls the same reason
    // when a worker is lost.
    if (row.succeeded() || row.findcirclesReason == Reason::crashed || row.findcirclesReason == Reason::timeLimit) {
        return {};
    }
    if (row.findcirclesReason == Reason::unreadable) return {explainDocumentName(names)};
    return explainFileNames(names);
}

}  // namespace inspect
