// The library's stages that the other programs of this tree call directly,
// linked in rather than bound by name: quenlar-inspect (the batch's one decode
// per photograph, explain's searches, the names of the library's temporary and
// failure-log files), the benchmarks and the fuzzers. Only this folder is on
// their include path; the rest of inspection/ stays the library's own.
#pragma once

#include "../calls.h"              // closeUpSide: the close-up's side from a half size
#include "../disc_locator.h"       // the transform, its radii and edge threshold, the ratio band
#include "../failure_log.h"        // failureLogPath
#include "../file_replace.h"       // isTemporaryNameFor
#include "../frame_geometry.h"     // between the searched frame and the photograph
#include "../image_write.h"        // tryWriteImage
#include "../observer.h"           // what a call's search tried, what it wrote, where it stopped
#include "../paired_inspection.h"  // both calls on one decode, the searches alone
