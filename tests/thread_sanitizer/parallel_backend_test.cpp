// What a clean ThreadSanitizer run rests on: the OpenCV in the process is the
// instrumented one, its parallel loops run on its own pthreads pool, loop
// bodies really run on several threads, and the library's calls go through
// that pool. A misbuilt run (Debian's OpenCV loaded instead, TBB, one thread)
// would otherwise pass without ever putting two threads into OpenCV's loops.
#include "photographs.h"
#include "quenlar_library.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// Exported by OpenCV's core, declared only in a header of its own build: the
// name of the back end parallel_for_ runs on at this moment.
namespace cv {
const char* currentParallelFramework();
}

namespace {

// Threads of this process, the sanitizer's own included.
long threadsOfThisProcess() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::distance(begin(tasks), end(tasks));
}

TEST(ParallelBackend, InstrumentedOpenCVRunsLoopBodiesOnSeveralPoolThreads) {
    const int threads = cv::getNumThreads();
    std::printf("OpenCV %s, parallel back end %s, %d threads\n", CV_VERSION, cv::currentParallelFramework(), threads);
    EXPECT_STREQ(cv::currentParallelFramework(), "pthreads");
    EXPECT_NE(cv::getBuildInformation().find("-fsanitize=thread"), std::string::npos)
        << "the OpenCV loaded is not the instrumented build";
    ASSERT_GE(threads, 2) << "set OPENCV_FOR_THREADS_NUM to 2 or more";

    std::mutex mutex;
    std::set<std::thread::id> seen;
    cv::parallel_for_(cv::Range(0, 8 * threads), [&](const cv::Range&) {
        // Long enough for every worker to wake and take a stripe.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::lock_guard<std::mutex> lock(mutex);
        seen.insert(std::this_thread::get_id());
    });
    std::printf("one parallel_for_ ran its bodies on %zu threads\n", seen.size());
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads));
}

TEST(ParallelBackend, ALibraryCallStartsThePoolWorkers) {
    const testing_support::ScratchFolder folder;
    const std::string photo = testing_support::saveImage("photo.png", testing_support::oneDiscPhotograph());
    const int threads = cv::getNumThreads();
    ASSERT_GE(threads, 2) << "set OPENCV_FOR_THREADS_NUM to 2 or more";
    auto call = [&] {
        return testing_support::quenlar().findcircles(photo.c_str(), nullptr, nullptr, "closeup.png", "frame.png", 0,
                                                      "", "", 0, 0, 500);
    };
    ASSERT_EQ(call().status, 1);  // loads the library and whatever it starts once
    cv::setNumThreads(1);         // stops the pool's workers; the next loop starts them again
    const long before = threadsOfThisProcess();
    cv::setNumThreads(threads);

    EXPECT_EQ(call().status, 1);
    const long started = threadsOfThisProcess() - before;
    std::printf("one findcircles call started %ld pool workers\n", started);
    EXPECT_EQ(started, threads - 1);
}

}  // namespace
