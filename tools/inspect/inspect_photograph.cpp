/*
 * Makes both library calls for one photograph of a batch, joining the batch's shared settings with
 * the job's own paths and captions. getscore runs whatever findcircles returned, so a photograph
 * can fail one and pass the other.
 */
#include "inspect_photograph.h"

#include "library.h"

namespace inspect {

// Both exports, bound by name as a host binds them, one after the other.
PhotoRecords inspectPhotograph(const BatchSettings& settings, const PhotoJob& job) {
    const Library& quenlar = library();
    PhotoRecords records;
    records.found = quenlar.findcircles(job.photo.c_str(), nullptr, nullptr, job.closeUpPath.c_str(),
                                        job.framePath.c_str(), settings.saveFrame ? 1 : 0,
                                        job.caption1.c_str(), job.caption2.c_str(), settings.cropX,
                                        settings.cropY, settings.halfSize);
    // The first photograph, index 0, is passed as 1.
    records.scored = quenlar.getscore(job.photo.c_str(), nullptr, nullptr, job.scorePath.c_str(),
                                      static_cast<std::int32_t>(job.index + 1), settings.cropX,
                                      settings.cropY);
    return records;
}

}  // namespace inspect
