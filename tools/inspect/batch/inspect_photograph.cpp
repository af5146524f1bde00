#include "inspect_photograph.h"

#include "library.h"
#include "paired_inspection.h"

namespace inspect {

PhotoRecords inspectPhotograph(const BatchSettings& settings, const PhotoJob& job) {
    PhotoRecords records;
    const std::int32_t captionNumber = static_cast<std::int32_t>(job.index + 1);
    const std::int32_t saveFrame = settings.saveFrame ? 1 : 0;
    if (settings.viaExports) {
        const Library& quenlar = library();
        records.found = quenlar.findcircles(job.photo.c_str(), nullptr, nullptr, job.closeUpPath.c_str(),
                                            job.framePath.c_str(), saveFrame, job.caption1.c_str(),
                                            job.caption2.c_str(), settings.cropX, settings.cropY,
                                            settings.halfSize);
        records.scored = quenlar.getscore(job.photo.c_str(), nullptr, nullptr, job.scorePath.c_str(),
                                          captionNumber, settings.cropX, settings.cropY);
        return records;
    }
    const quenlar::CloseUpRequest closeUp{job.photo,    job.closeUpPath,    job.framePath,
                                          saveFrame,    job.caption1,       job.caption2,
                                          settings.cropX, settings.cropY,   settings.halfSize};
    const quenlar::ScoreRequest score{job.photo, job.scorePath, captionNumber, settings.cropX,
                                      settings.cropY};
    quenlar::inspectBoth(closeUp, score, records.found, records.scored,
                         quenlar::Continuations::sideBySide, &records.images);
    return records;
}

}  // namespace inspect
