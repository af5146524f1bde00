#include "codec_complaints.h"

#include "codec_messages/codec_messages.h"

#include <mutex>

namespace inspect {

namespace {

std::mutex heardLock;
std::vector<std::string> heard;

void hear(const char* message) {
    const std::lock_guard<std::mutex> lock(heardLock);
    heard.emplace_back(message);
}

}  // namespace

CodecComplaints::CodecComplaints() {
    {
        const std::lock_guard<std::mutex> lock(heardLock);
        heard.clear();
    }
    quenlar::setCodecListener(hear);
}

CodecComplaints::~CodecComplaints() { quenlar::setCodecListener(nullptr); }

std::vector<std::string> CodecComplaints::messages() const {
    const std::lock_guard<std::mutex> lock(heardLock);
    return heard;
}

}  // namespace inspect
