#include "inspect_photograph.h"

#include "codec_complaints.h"
#include "library.h"
#include "export_reason.h"

namespace inspect {

namespace {

// The warnings from the traces, then the photograph let go where both calls
// succeeded. The codecs' complaints count only where they gave pixels: a
// photograph they could not read is unreadable, not damaged.
void finishRecords(const BatchSettings& settings, bool codecComplained, PhotoRecords& records) {
    const bool read = records.trace.findcircles.end != Reason::unreadable;
    records.warnings =
        measureWarnings(records.trace, settings.cropX, settings.cropY, codecComplained && read, &records.measures);
    if (records.found.status == 1 && records.scored.status == 1) {
        records.trace.flippedColourFrame.release();
        records.trace.photograph = quenlar::KeptPhotograph{};
    }
}

}  // namespace

PhotoRecords inspectPhotograph(const BatchSettings& settings, const PhotoJob& job) {
    PhotoRecords records;
    const std::int32_t captionNumber = static_cast<std::int32_t>(job.index + 1);
    const std::int32_t saveFrame = settings.saveFrame ? 1 : 0;
    if (settings.viaExports) {
        const Library& exports = library();
        records.found = exports.findcircles(job.photo.c_str(), nullptr, nullptr, job.closeUpPath.c_str(),
                                            job.framePath.c_str(), saveFrame, job.caption1.c_str(),
                                            job.caption2.c_str(), settings.cropX, settings.cropY, settings.halfSize);
        records.scored = exports.getscore(job.photo.c_str(), nullptr, nullptr, job.scorePath.c_str(), captionNumber,
                                          settings.cropX, settings.cropY);
        records.findcirclesReason = records.scoreReason = Reason::completed;
        // The exports say only their status: the warnings, and the reasons of a
        // call that failed, come from the same search on a decode of its own.
        bool damaged = false;
        {
            const CodecComplaints complaints;
            records.trace = quenlar::locateBoth(job.photo, settings.cropX, settings.cropY);
            damaged = !complaints.messages().empty();
        }
        if (records.found.status != 1 || records.scored.status != 1) {
            records.findcirclesReason = reasonAfterExport(records.found, records.trace.findcircles,
                                                          InspectionCall::findcircles, settings.halfSize);
            records.scoreReason =
                reasonAfterExport(records.scored, records.trace.getscore, InspectionCall::getscore, settings.halfSize);
            // Where the calls themselves ended, as the traces of one decode say.
            records.trace.findcircles.end = records.findcirclesReason;
            records.trace.getscore.end = records.scoreReason;
        }
        finishRecords(settings, damaged, records);
        return records;
    }
    const quenlar::FindcirclesRequest findcircles{job.photo,      job.closeUpPath, job.framePath,
                                                  saveFrame,      job.caption1,    job.caption2,
                                                  settings.cropX, settings.cropY,  settings.halfSize};
    const quenlar::GetscoreRequest getscore{job.photo, job.scorePath, captionNumber, settings.cropX, settings.cropY};
    bool damaged = false;
    {
        const CodecComplaints complaints;
        quenlar::inspectBoth(findcircles, getscore, records.found, records.scored, quenlar::Continuations::sideBySide,
                             &records.trace);
        damaged = !complaints.messages().empty();
    }
    // The written images go on in `images` alone.
    records.images = records.trace.written();
    records.trace.findcircles.written = quenlar::WrittenImages{};
    records.trace.getscore.written = quenlar::WrittenImages{};
    records.findcirclesReason = records.trace.findcircles.end;
    records.scoreReason = records.trace.getscore.end;
    finishRecords(settings, damaged, records);
    return records;
}

}  // namespace inspect
