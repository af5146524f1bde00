// What the codecs said while a photograph was decoded: libjpeg's warnings on a
// cut-short or corrupt JPEG ("Premature end of JPEG file", "Corrupt JPEG
// data: ..."), libpng's warnings (a bad CRC on an ancillary chunk) and errors.
// They never reach stderr (codec_messages.h); a row whose photograph was read
// while the codec complained carries the warning `damaged`.
#pragma once

#include <string>
#include <vector>

namespace inspect {

// Keeps the codecs' messages of the whole process while it lives; one at a time.
class CodecComplaints {
public:
    CodecComplaints();
    ~CodecComplaints();
    CodecComplaints(const CodecComplaints&) = delete;
    CodecComplaints& operator=(const CodecComplaints&) = delete;

    // The messages so far, in their order.
    std::vector<std::string> messages() const;
};

}  // namespace inspect
