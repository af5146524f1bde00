// libFuzzer target: the files a resumed batch and merge read back, which a
// killed run may have cut at any byte: summaries (of release 1.0 and with the
// reason columns), manifests, and the folder of shard summaries merge scans.
// The input is split at NUL bytes, which no summary, manifest or path holds:
//
//   0 summary.csv          1 summary.manifest     2 summary-0-of-2.csv
//   3 summary-0-of-2.manifest   4 summary-1-of-2.csv   5 summary-1-of-2.manifest
//   6 summary.csv.partial  7 the name of one more file holding part 2
//
// A missing part is a missing file. Every read must end in a valid result or a
// UsageError; anything else escaping is a crash, and a result that breaks what
// the readers promise stops the run: a row that reads back otherwise once
// written again, a manifest that does so, a kept row of another photograph, a
// merged batch whose rows are not its manifest's photographs.
#include "fuzz_support.h"

#include "batch_manifest.h"
#include "earlier_run.h"
#include "output_names.h"
#include "shard_scan.h"
#include "summary_csv.h"
#include "usage_error.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fuzz::fail;

// The photographs of the seeds' batch, as --resume would be given them.
const std::vector<std::string> photos{"disc1.png", "blank.png", "disc2.png", "missing.png"};

const char* const partFiles[] = {
    "summary.csv",        "summary.manifest",        "summary-0-of-2.csv", "summary-0-of-2.manifest",
    "summary-1-of-2.csv", "summary-1-of-2.manifest", "summary.csv.partial"};
constexpr std::size_t nameOfExtra = 7;

std::string folder;

std::vector<std::string> partsOf(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            parts.emplace_back();
        } else {
            parts.back() += static_cast<char>(data[i]);
        }
    }
    return parts;
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The photographs' outputs, there for every input, so that rows listing them
// can be read to the end.
std::set<std::string> outputs;

// Everything but the outputs goes (the failure log's folder too); the outputs
// are made again where an input's extra file took one's place.
void resetFolder() {
    std::vector<fs::path> others;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!outputs.count(entry.path().filename().string()) || !entry.is_regular_file()) {
            others.push_back(entry.path());
        }
    }
    for (const fs::path& path : others) fs::remove_all(path);
    for (const std::string& name : outputs) {
        if (!fs::is_regular_file(fs::path(folder) / name)) writeBytes(fs::path(folder) / name, "");
    }
}

void makeFolder() {
    folder = fuzz::makeWorkFolder("quenlar-batch-files");
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const inspect::OutputNames names = inspect::outputNames(photos[i], i, photos.size());
        for (const std::string* name : names.all()) outputs.insert(*name);
    }
}

// A summary that reads, written again, reads back as the same rows.
void checkSummary(const std::string& text) {
    std::vector<inspect::ReadRow> rows;
    std::string problem;
    if (!inspect::readSummary(text, rows, problem)) {
        if (problem.empty()) fail("a summary refused without a reason");
        return;
    }
    for (const inspect::ReadRow& read : rows) {
        const std::string line = inspect::summaryLine(read.row, read.reasonsRead);
        std::vector<inspect::ReadRow> again;
        const std::string header = inspect::summaryText({}, read.reasonsRead);
        // The written column is read back as the text it stands for.
        inspect::SummaryRow row = read.row;
        row.written = {read.writtenColumn};
        if (!inspect::readSummary(header + inspect::summaryLine(row, read.reasonsRead), again, problem) ||
            again.size() != 1) {
            fail("a row read from a summary does not read back: " + line);
        }
        const inspect::SummaryRow& back = again[0].row;
        if (back.photo != read.row.photo || back.findcirclesStatus != read.row.findcirclesStatus ||
            back.radius != read.row.radius || back.scoreStatus != read.row.scoreStatus ||
            !(back.score == read.row.score || (std::isnan(back.score) && std::isnan(read.row.score))) ||
            again[0].writtenColumn != read.writtenColumn || back.findcirclesReason != read.row.findcirclesReason ||
            back.scoreReason != read.row.scoreReason || again[0].reasonsRead != read.reasonsRead) {
            fail("a row read from a summary reads back otherwise: " + line);
        }
    }
}

void checkManifest(const std::string& text) {
    inspect::BatchManifest manifest;
    if (!inspect::parseManifest(text, manifest)) return;
    inspect::BatchManifest again;
    if (!inspect::parseManifest(inspect::manifestText(manifest), again) ||
        !inspect::manifestDifference(manifest, again).empty() || again.shard.sharded != manifest.shard.sharded ||
        again.shard.index != manifest.shard.index || again.shard.count != manifest.shard.count) {
        fail("a manifest read does not read back as written");
    }
}

void checkResume() {
    const inspect::EarlierRun earlier = inspect::findEarlierRun(folder, inspect::Shard{});
    inspect::ShardPhotos shard;
    shard.photos = photos;
    shard.totalPhotos = photos.size();
    for (std::size_t i = 0; i < photos.size(); ++i) shard.indices.push_back(i);
    std::vector<std::optional<inspect::SummaryRow>> kept;
    try {
        kept = inspect::keptRows(earlier, folder, shard, inspect::RedoneRows{});
    } catch (const inspect::UsageError&) {
        return;
    }
    if (kept.size() != photos.size()) fail("--resume keeps rows for another number of photographs");
    for (std::size_t p = 0; p < kept.size(); ++p) {
        if (!kept[p]) continue;
        if (kept[p]->photo != photos[p] || kept[p]->index != p) fail("--resume keeps a row of another photograph");
        for (const std::string& name : kept[p]->written) {
            if (!fs::is_regular_file(fs::path(folder) / name)) fail("--resume keeps a row whose file is not there");
        }
    }
}

void checkMerge() {
    inspect::ShardedBatch batch;
    try {
        batch = inspect::readShards({folder});
    } catch (const inspect::UsageError&) {
        return;
    }
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < batch.rows.size(); ++i) {
        const inspect::SummaryRow& row = batch.rows[i];
        if (row.index != i) fail("merge puts a row in another place");
        if (!row.succeeded() && row.findcirclesReason == inspect::Reason::completed &&
            row.scoreReason == inspect::Reason::completed) {
            fail("merge gives a failed row no reason");
        }
        paths.push_back(row.photo);
    }
    if (batch.rows.size() != batch.manifest.photos || inspect::inputsFingerprint(paths) != batch.manifest.inputs) {
        fail("merge takes rows that are not its manifest's photographs");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = partsOf(data, size);
    resetFolder();
    for (std::size_t i = 0; i < parts.size() && i < nameOfExtra; ++i) {
        writeBytes(fs::path(folder) / partFiles[i], parts[i]);
    }
    if (parts.size() > nameOfExtra) {
        const std::string& name = parts[nameOfExtra];
        // One name inside the folder: no separator, no climbing out.
        if (!name.empty() && name.size() < 200 && name.find('/') == std::string::npos && name != "." && name != "..") {
            writeBytes(fs::path(folder) / name, parts[2]);
        }
    }
    checkSummary(parts[0]);
    for (std::size_t i = 1; i < parts.size() && i < nameOfExtra; i += 2) checkManifest(parts[i]);
    checkResume();
    checkMerge();
    return 0;
}
