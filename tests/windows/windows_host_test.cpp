// A Windows host for both DLLs: loads them with LoadLibrary, binds the exports by
// name with GetProcAddress, and runs each call on photographs it draws itself.
//
// Usage: windows_host_test.exe WORKDIR [--failing-writes]
// WORKDIR receives the photographs and every output, as BMP so that the files can
// be compared byte for byte with those of the Linux library. The failure log is
// D:/1.log, as the library names it. With --failing-writes only the writes that
// must fail are checked, read-only files among them (for a run as an
// unprivileged user, where Wine enforces them).
#include "quenlar.h"
#include "quenlar_exports.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <windows.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Plain ints, so check() belongs to the main thread only: the eight-thread block in main counts in
// an atomic of its own and calls check() after the join. The exit status comes from `failed`.
int passed = 0;
int failed = 0;

// A failed check is printed and counted but does not stop the run, so the checks after it still
// report.
void check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// Returned by value across the DLL boundary, so its size and layout must match what the DLL
// returns; nothing verifies that when the export is bound.
struct BmpData {
    int32_t x;
};

// The signatures come from the libraries' headers; nothing of them is linked.
using Exports = quenlar_binding::QuenlarExports;
using GetStructTest11Fn = BmpData (*)();

// GetProcAddress knows names, not types: `Fn` must be the export's real signature. A missing
// export ends the program with 1 at once, since the later calls would have nothing to call.
template <typename Fn>
Fn bind(HMODULE module, const char* name) {
    FARPROC symbol = GetProcAddress(module, name);
    if (symbol == nullptr) {
        std::printf("FAILED: no export %s\n", name);
        std::exit(1);
    }
    // The step through void* avoids compiler warnings about casting between unrelated function
    // pointer types.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(symbol));
}

// The module is not freed again, so function pointers taken from it stay valid until the process
// ends.
HMODULE load(const char* name) {
    HMODULE module = LoadLibraryA(name);
    if (module == nullptr) {
        std::printf("FAILED: cannot load %s (error %lu)\n", name, GetLastError());
        std::exit(1);
    }
    return module;
}

// Gives an empty string for a missing file, so the failure log can be read before it exists.
// Binary mode matters: text mode would turn CR LF into LF and the log comparisons would fail.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True for a folder as well as a file.
bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so without the first
    // test a missing path would pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The names in a folder, "." and ".." aside.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "/*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileA has already delivered an entry, so the body runs before FindNextFileA is
    // asked for another.
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    // The search order depends on the file system; sorted lists can be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

// The record's 32 bytes as the callee wrote them into storage filled with 0xA5.
template <typename Call>
std::vector<unsigned char> recordBytes(Call&& call) {
    alignas(8) unsigned char storage[32];
    // Padding the callee leaves unwritten keeps 0xA5 and so differs from the zeros of
    // expectedBytes.
    std::memset(storage, 0xA5, sizeof storage);
    // Since C++17 the returned record is constructed directly in `storage`, through the lambda's
    // return too. A named copy in between would not have to carry the padding bytes over, and the
    // comparison would lose its meaning.
    new (storage) InspectionResult(call());
    return std::vector<unsigned char>(storage, storage + 32);
}

// Status lies at byte 0, score at 8 and radius at 24. Bytes 4 to 7, 16 to 23 and 28 to 31 stay
// zero, so comparing with this also demands zeroed padding. Status -1, for instance, gives FF FF
// FF FF in the first four bytes.
std::vector<unsigned char> expectedBytes(int32_t status, double score, int32_t radius) {
    std::vector<unsigned char> bytes(32, 0);
    std::memcpy(bytes.data(), &status, 4);
    std::memcpy(bytes.data() + 8, &score, 8);
    std::memcpy(bytes.data() + 24, &radius, 4);
    return bytes;
}

InspectionResult recordOf(const std::vector<unsigned char>& bytes) {
    InspectionResult record;
    // Copied rather than cast, because the vector holds plain bytes and not an InspectionResult
    // object.
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

cv::Mat drawPhotograph(cv::Size size, cv::Point centre, int radius, int level) {
    // Signed 16-bit channels let the grain go below 0 or above 255 while it is added; convertTo
    // then clips to 0 to 255. In 8 bits the negative half of the grain could not be held.
    cv::Mat photograph(size, CV_16SC3, cv::Scalar::all(20));
    // Radius 0 means a photograph without a disc, whatever centre and level are.
    if (radius > 0) {
        cv::circle(photograph, centre, radius, cv::Scalar::all(level), cv::FILLED, cv::LINE_AA);
    }
    cv::Mat grain(size, CV_16SC3);
    // The fixed seed gives the same grain for the same size on each run, which the byte-for-byte
    // comparison of outputs relies on.
    cv::RNG(42).fill(grain, cv::RNG::NORMAL, 0, 6);
    photograph += grain;
    cv::Mat bytes;
    photograph.convertTo(bytes, CV_8UC3);
    return bytes;
}

// Paths of files in WORKDIR, not images. main fills this by position, so the order of the fields
// matters.
struct Photographs {
    std::string disc;   // the disc findcircles and getscore accept
    std::string small;  // the smaller disc getStruct1 finds
    std::string empty;  // no disc
};

// Wine run as root writes read-only files as Linux's root does; Windows refuses.
bool readOnlyFilesRefuseWrites(const std::string& work) {
    const std::string probe = work + "/read-only-probe";
    writeFile(probe, "probe");
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_READONLY);
    // Opening for writing is enough to tell, as a read-only file is refused at the open; no byte
    // is written.
    HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool refused = file == INVALID_HANDLE_VALUE;
    if (!refused) CloseHandle(file);
    // Windows does not delete a read-only file, so the attribute goes first.
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(probe.c_str());
    return refused;
}

// Writes that fail lose nothing: a read-only file and a folder where the file
// should be are left as they were, each call fails as a failed write does, and
// no temporary file is left beside them. An earlier file the call may write is
// replaced whole. `work` holds the close-up of `photographs.disc` as
// closeup.bmp (captions "left" and "right", halfSize 500).
void checkFailingWrites(const Exports& quenlar, const Photographs& photographs, int radius, const std::string& work,
                        bool readOnlyFiles) {
    const std::string folder = work + "/failing";
    CreateDirectoryA(folder.c_str(), nullptr);
    const auto in = [&](const std::string& name) { return folder + "/" + name; };
    const std::string earlier = "the earlier file";
    for (const char* file : {"closeup", "frame", "score", "overlay"}) {
        // Each of the four outputs gets a folder bearing a file's name, which cannot be written as
        // a file under root either; the read-only file is added only where the attribute is
        // enforced.
        CreateDirectoryA(in(std::string(file) + "-folder.bmp").c_str(), nullptr);
        if (readOnlyFiles) {
            const std::string readOnly = in(std::string(file) + ".bmp");
            writeFile(readOnly, earlier);
            SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
        }
    }
    // The names on which a call for this output must fail: for "closeup" closeup-folder.bmp, and
    // closeup.bmp too when read-only files are enforced. Each loop below runs once or twice
    // accordingly.
    const auto named = [&](const char* file) {
        std::vector<std::string> names{std::string(file) + "-folder.bmp"};
        if (readOnlyFiles) names.push_back(std::string(file) + ".bmp");
        return names;
    };
    // Taken after the targets are made and before the first call, so whatever the calls leave
    // behind shows as a difference.
    const std::vector<std::string> before = entriesOf(folder);
    const std::string logBefore = readFile("D:/1.log");
    const std::string savedFrame = work + "/failing-frame.bmp";

    std::string expectedLog = logBefore;
    for (const std::string& name : named("closeup")) {
        const auto record = recordBytes([&] {
            return quenlar.findcircles(photographs.disc.c_str(), nullptr, nullptr, in(name).c_str(), savedFrame.c_str(),
                                       0, "", "", 0, 0, 500);
        });
        // The disc was found before the write failed, so the radius stays in the record while
        // status and score keep their initial -1.
        check(record == expectedBytes(-1, -1.0, radius), "findcircles fails with the radius set: close-up at " + name);
        expectedLog += savedFrame + "\r\n";
    }
    // The calls passed 0 for saving the frame, so it is the failure that saved it.
    check(exists(savedFrame), "the failed close-up's frame is saved");
    // Without a circle the frame is the output that fails. No line is added to `expectedLog` here:
    // only failures after a disc was accepted are logged.
    for (const std::string& name : named("frame")) {
        const auto record = recordBytes([&] {
            return quenlar.findcircles(photographs.empty.c_str(), nullptr, nullptr,
                                       (work + "/none-closeup.bmp").c_str(), in(name).c_str(), 0, "", "", 0, 0, 500);
        });
        check(record == expectedBytes(-1, -1.0, -1), "findcircles without a circle: initial record, frame at " + name);
    }
    for (const std::string& name : named("score")) {
        const auto record = recordBytes(
            [&] { return quenlar.getscore(photographs.disc.c_str(), nullptr, nullptr, in(name).c_str(), 7, 0, 0); });
        check(record == expectedBytes(-1, -1.0, -1), "getscore fails: square at " + name);
    }
    for (const std::string& name : named("overlay")) {
        // getStruct1 returns nothing, so its failure is judged only by the state of the folder
        // below.
        quenlar.getStruct1(photographs.small.c_str(), in(name).c_str());
    }

    for (const char* file : {"closeup", "frame", "score", "overlay"}) {
        const std::string name = std::string(file) + ".bmp";
        if (readOnlyFiles) {
            check(readFile(in(name)) == earlier, "the read-only " + name + " is unchanged");
        }
        check(isFolder(in(std::string(file) + "-folder.bmp")), "the folder in place of " + name + " is still a folder");
    }
    check(entriesOf(folder) == before, "no file added beside them (no temporary file left)");
    check(readFile("D:/1.log") == expectedLog, "one log line per failed close-up");

    const std::string replaced = in("replaced.bmp");
    writeFile(replaced, earlier);
    const auto record = recordBytes([&] {
        return quenlar.findcircles(photographs.disc.c_str(), nullptr, nullptr, replaced.c_str(), "", 0, "left", "right",
                                   0, 0, 500);
    });
    check(record == expectedBytes(1, -1.0, radius), "findcircles replaces an earlier close-up");
    // Same photograph, captions and halfSize as closeup.bmp, so equal bytes show that nothing of
    // the earlier file remains.
    check(readFile(replaced) == readFile(work + "/closeup.bmp"), "the replaced close-up's bytes");
    std::vector<std::string> after = before;
    after.push_back("replaced.bmp");
    std::sort(after.begin(), after.end());
    check(entriesOf(folder) == after, "nothing else beside the replaced close-up");
    // Lifts the attribute so that the folder can be deleted or written again. Where no read-only
    // files were made the calls find no file and change nothing.
    for (const char* file : {"closeup", "frame", "score", "overlay"}) {
        SetFileAttributesA(in(std::string(file) + ".bmp").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool failingWritesOnly = argc == 3 && std::strcmp(argv[2], "--failing-writes") == 0;
    if (argc != 2 && !failingWritesOnly) {
        std::printf("usage: windows_host_test.exe WORKDIR [--failing-writes]\n");
        return 2;
    }
    const std::string work = argv[1];
    // Returns a temporary string; at(...).c_str() lives until the end of the full expression,
    // which covers the DLL call it is passed to.
    const auto at = [&](const char* name) { return work + "/" + name; };

    HMODULE brinvale = load("Brinvale.dll");
    HMODULE quenlar = load("Quenlar.dll");
    const auto getStructTest11 = bind<GetStructTest11Fn>(brinvale, "getStructTest11");
    Exports exports;
    const auto find = [quenlar](const char* name) { return reinterpret_cast<void*>(GetProcAddress(quenlar, name)); };
    // A returned name is the export that could not be bound; null means all of them were.
    if (const char* missing = quenlar_binding::bindExports(find, exports)) {
        std::printf("FAILED: no export %s\n", missing);
        return 1;
    }
    const auto findcircles = exports.findcircles;
    const auto getscore = exports.getscore;
    const auto getStruct1 = exports.getStruct1;

    // The probe record: x = 1, bytes 01 00 00 00.
    {
        const BmpData record = getStructTest11();
        unsigned char bytes[4];
        std::memcpy(bytes, &record, 4);
        check(bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0, "getStructTest11 gives 01 00 00 00");
    }

    const std::string disc = at("disc.bmp");
    const std::string small = at("small-disc.bmp");
    const std::string empty = at("empty.bmp");
    // The disc spans 200 to 1400 across and 100 to 1300 down, so it lies wholly inside the
    // photograph.
    cv::imwrite(disc, drawPhotograph({1600, 1400}, {800, 700}, 600, 230));
    cv::imwrite(small, drawPhotograph({1600, 1400}, {760, 690}, 420, 230));
    cv::imwrite(empty, drawPhotograph({1600, 1400}, {0, 0}, 0, 0));

    // findcircles, accepted: status 1 and the disc's radius, padding zero.
    const auto accepted = recordBytes([&] {
        return findcircles(disc.c_str(), nullptr, nullptr, at("closeup.bmp").c_str(), at("frame.bmp").c_str(), 1,
                           "left", "right", 0, 0, 500);
    });
    // This measured radius is the expected value in the later checks, so the next line first holds
    // it to 591 to 611, near the drawn 600.
    const int radius = recordOf(accepted).radius;
    check(radius > 590 && radius < 612, "findcircles finds the disc's radius");
    check(accepted == expectedBytes(1, -1.0, radius), "findcircles success record bytes");
    const cv::Mat closeUp = cv::imread(at("closeup.bmp"), cv::IMREAD_UNCHANGED);
    // Twice the halfSize of 500 on each side.
    check(closeUp.size() == cv::Size(1000, 1000), "close-up is 1000 x 1000");
    check(exists(at("frame.bmp")), "frame saved on request");

    // Branches off only here because checkFailingWrites needs the radius and the closeup.bmp made
    // above. If read-only files took writes this run would prove nothing, so that is a check of
    // its own.
    if (failingWritesOnly) {
        check(readOnlyFilesRefuseWrites(work), "read-only files refuse writes in this run");
        checkFailingWrites(exports, {disc, small, empty}, radius, work, true);
        std::printf("%d passed, %d failed\n", passed, failed);
        return failed == 0 ? 0 : 1;
    }

    // findcircles with margins: frame without them.
    const auto cropped = recordBytes([&] {
        return findcircles(disc.c_str(), nullptr, nullptr, at("closeup-cropped.bmp").c_str(),
                           at("frame-cropped.bmp").c_str(), 1, "a", "b", 37, 23, 480);
    });
    check(recordOf(cropped).status == 1, "findcircles with margins succeeds");
    // 1563 x 1377: the margins 37 and 23 come off the width and the height once each.
    check(cv::imread(at("frame-cropped.bmp"), cv::IMREAD_UNCHANGED).size() == cv::Size(1600 - 37, 1400 - 23),
          "frame without the margins");

    // No circle: initial record, the frame saved anyway.
    const auto none = recordBytes([&] {
        return findcircles(empty.c_str(), nullptr, nullptr, at("none-closeup.bmp").c_str(),
                           at("none-frame.bmp").c_str(), 0, "", "", 0, 0, 500);
    });
    check(none == expectedBytes(-1, -1.0, -1), "findcircles without a circle: initial record");
    check(exists(at("none-frame.bmp")) && !exists(at("none-closeup.bmp")),
          "findcircles without a circle saves the frame only");

    // Failures after acceptance are logged as framePath and CR LF.
    const std::string logBefore = readFile("D:/1.log");
    const std::string failFrame = at("fail-frame.bmp");
    const auto afterAcceptance = recordBytes([&] {
        return findcircles(disc.c_str(), nullptr, nullptr, at("closeup.xyz").c_str(), failFrame.c_str(), 0, "", "", 0,
                           0, 500);
    });
    // The extension matters only when the close-up is written, after the disc was accepted, hence
    // the radius in a failed record.
    check(afterAcceptance == expectedBytes(-1, -1.0, radius), "unknown output extension fails with the radius set");
    check(exists(failFrame), "failure saves the frame");
    const auto badSide = recordBytes([&] {
        return findcircles(disc.c_str(), nullptr, nullptr, at("zero.bmp").c_str(), failFrame.c_str(), 0, "", "", 0, 0,
                           0);
    });
    check(badSide == expectedBytes(-1, -1.0, radius), "halfSize 0 fails with the radius set");
    const std::string logAfter = readFile("D:/1.log");
    check(logAfter == logBefore + failFrame + "\r\n" + failFrame + "\r\n",
          "failure log gains one CR LF line per failing call");

    // getscore: status 1, score in range, radius -1, the captioned square written.
    const auto scored =
        recordBytes([&] { return getscore(disc.c_str(), nullptr, nullptr, at("score.bmp").c_str(), 7, 0, 0); });
    // The score is taken from the record itself, so the byte comparison below tests the other
    // bytes; only the range check tests the score.
    const double score = recordOf(scored).score;
    check(score >= 0 && score <= 255, "getscore's score lies in 0 to 255");
    check(scored == expectedBytes(1, score, -1), "getscore success record bytes");
    // The side comes from the radius findcircles measured, so this also shows that both calls find
    // the same disc.
    check(cv::imread(at("score.bmp"), cv::IMREAD_UNCHANGED).size() == cv::Size(2 * radius, 2 * radius),
          "getscore writes the disc square");
    const auto scoreMissing = recordBytes([&] {
        return getscore(at("missing.bmp").c_str(), nullptr, nullptr, at("score-missing.bmp").c_str(), 7, 0, 0);
    });
    check(scoreMissing == expectedBytes(-1, -1.0, -1) && !exists(at("score-missing.bmp")),
          "getscore on a missing photograph: initial record, no file");
    // Must come before checkFailingWrites, which adds lines to the log.
    check(readFile("D:/1.log") == logAfter, "getscore never writes the failure log");

    // getStruct1: the photograph with its circles; nothing for a missing input.
    getStruct1(small.c_str(), at("overlay.bmp").c_str());
    check(cv::imread(at("overlay.bmp"), cv::IMREAD_UNCHANGED).size() == cv::Size(1600, 1400),
          "getStruct1 writes the whole photograph");
    getStruct1(at("missing.bmp").c_str(), at("overlay-missing.bmp").c_str());
    check(!exists(at("overlay-missing.bmp")), "getStruct1 writes nothing for a missing input");
    // Null paths: there is no result to compare, the call only has to return.
    getStruct1(nullptr, nullptr);

    // Writes that fail lose nothing (read-only files only where this run
    // enforces them; a second run as an unprivileged user covers them otherwise).
    const bool readOnlyEnforced = readOnlyFilesRefuseWrites(work);
    if (!readOnlyEnforced) {
        std::printf("read-only files take writes in this run (Wine as root): left to the "
                    "unprivileged run\n");
    }
    checkFailingWrites(exports, {disc, small, empty}, radius, work, readOnlyEnforced);

    // Eight host threads at once give the single-thread records.
    {
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // `t` is captured by value because the loop changes it while the threads run; the rest
            // is shared by reference and outlives them thanks to the join.
            threads.emplace_back([&, t] {
                // One output path per thread, so the threads share only the input photograph.
                // getscore then overwrites the thread's own close-up.
                const std::string out = work + "/thread" + std::to_string(t) + ".bmp";
                const auto found = recordBytes(
                    [&] { return findcircles(disc.c_str(), nullptr, nullptr, out.c_str(), "", 0, "", "", 0, 0, 500); });
                const auto rescored =
                    recordBytes([&] { return getscore(disc.c_str(), nullptr, nullptr, out.c_str(), 7, 0, 0); });
                // `scored` holds the exact bits of the score, so even a difference in its last
                // digit counts as a mismatch.
                if (found != expectedBytes(1, -1.0, radius) || rescored != scored) ++mismatches;
                if (getStructTest11().x != 1) ++mismatches;
            });
        }
        for (std::thread& thread : threads) thread.join();
        check(mismatches == 0, "8 threads get the single-thread records");
    }

    // Damaged photographs: a JPEG cut short (libjpeg warns and gives grey), a
    // PNG cut short and one with a bad image-data CRC (libpng errors). The DLL's
    // codecs tell their handlers, never the host's stderr.
    {
        const cv::Mat photograph = drawPhotograph({1600, 1400}, {800, 700}, 600, 230);
        std::vector<unsigned char> jpeg, png;
        cv::imencode(".jpg", photograph, jpeg);
        cv::imencode(".png", photograph, png);
        const auto save = [&](const char* name, std::vector<unsigned char> bytes) {
            std::ofstream(at(name), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            return at(name);
        };
        std::vector<unsigned char> badCrc = png;
        const auto data = std::search(badCrc.begin(), badCrc.end(), std::begin("IDAT"), std::end("IDAT") - 1);
        // A PNG chunk is a four-byte big-endian length, the type, the data and a CRC. `data`
        // points at the type, so the length is in the four bytes before it: 00 00 20 00 gives
        // 8192.
        const std::size_t length = (std::size_t(data[-4]) << 24) | (std::size_t(data[-3]) << 16) |
                                   (std::size_t(data[-2]) << 8) | std::size_t(data[-1]);
        // Skipping the 4 type bytes and the data reaches the first CRC byte, at offset 8196 for a
        // length of 8192. One flipped bit there spoils the CRC and leaves the image data as it
        // was.
        data[4 + static_cast<std::ptrdiff_t>(length)] ^= 1;
        const std::string damaged[] = {
            save("cut.jpg", std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + jpeg.size() * 55 / 100)),
            save("cut.png", std::vector<unsigned char>(png.begin(), png.begin() + png.size() * 60 / 100)),
            save("bad-crc.png", badCrc)};
        const std::string caught = at("stderr.txt");
        // Empties the buffer first, so earlier output goes to the real stderr and not into the
        // file.
        std::fflush(stderr);
        const int saved = _dup(2);
        FILE* file = std::fopen(caught.c_str(), "wb");
        _dup2(_fileno(file), 2);
        // Hides the outer `accepted`, the record of the first call, inside this block.
        int accepted = 0;
        for (const std::string& photo : damaged) {
            accepted += findcircles(photo.c_str(), nullptr, nullptr, at("damaged-closeup.bmp").c_str(),
                                    at("damaged-frame.bmp").c_str(), 0, "", "", 0, 0, 500)
                            .status == 1;
            // The record is ignored; the call is made for what it might print.
            getscore(photo.c_str(), nullptr, nullptr, at("damaged-score.bmp").c_str(), 1, 0, 0);
        }
        // Flushed while descriptor 2 still leads to the file; after the next line buffered text
        // would reach the real stderr and escape the check.
        std::fflush(stderr);
        _dup2(saved, 2);
        _close(saved);
        std::fclose(file);
        check(accepted == 1, "of the damaged photographs only the JPEG cut short gives a disc");
        std::ifstream written(caught, std::ios::binary | std::ios::ate);
        // Opened at its end, the file's position is its size. A file that could not be opened
        // gives -1 and fails the check too.
        check(written.tellg() == 0, "the damaged photographs leave the host's stderr empty");
    }

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
