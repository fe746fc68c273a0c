// Reading, converting and writing run at once: the reader fills batches, a
// pool of workers converts them, and the writer puts them out in input order.
// The first failure in input order is the one reported, whatever the timing.
// The batches read ahead are bounded in memory, not per worker. Output is
// written with write(2) on out's descriptor, past stdio.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/progress.h"
#include "stream/batch.h"
#include "stream/process.h"

namespace qxencode {

struct RunSummary {
  std::uint64_t records = 0;    // records written
  std::uint64_t converted = 0;  // of those, values converted
  std::uint64_t absent = 0;     // of those, blank lines and empty fields passed on
  std::uint64_t failures = 0;   // values refused (all of them with keepGoing)
  std::string fatal;            // reading or writing failed, or memory or threads ran out
};

RunSummary RunPipeline(Reader& reader, const ProcessSettings& settings, unsigned jobs,
                       std::FILE* out, Progress& progress);

}  // namespace qxencode
