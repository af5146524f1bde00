/*
 * Joins the output folder to the shard's file names; the partial path extends the summary's, so
 * the two always share a folder.
 */
#include "run_files.h"

#include "output_folder.h"

namespace inspect {

RunFiles runFiles(const std::string& outDir, const Shard& shard) {
    RunFiles files;
    files.summary = inFolder(outDir, summaryFileName(shard));
    files.partial = files.summary + ".partial";
    files.manifest = inFolder(outDir, manifestFileName(shard));
    files.lock = inFolder(outDir, lockFileName(shard));
    return files;
}

}  // namespace inspect
