// Work spread over threads: the batch's photographs, the report's thumbnails.
#pragma once

#include <cstddef>
#include <functional>

namespace inspect {

// Calls work(0) to work(count - 1) on `jobs` workers (the calling thread one of
// them), in order of the number as far as the workers go; fewer when the system
// gives no more threads. An exception of `work` (out of memory, say) stops the
// workers from taking more and is thrown again here once they have all ended.
void inParallel(std::size_t count, std::size_t jobs, const std::function<void(std::size_t)>& work);

}  // namespace inspect
