// Reading, converting and writing run at once: the reader fills batches, a
// pool of workers converts them, and the writer puts them out in input order.
// The first failure in input order is the one reported, whatever the timing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "stream/batch.h"
#include "stream/process.h"
#include "cli/progress.h"

namespace qxencode {

struct RunSummary {
  std::uint64_t records = 0;   // records written
  std::uint64_t failures = 0;  // values refused (all of them with keepGoing)
  std::string fatal;           // reading or writing failed; the run stopped
};

RunSummary RunPipeline(Reader& reader, const ProcessSettings& settings, unsigned jobs,
                       std::FILE* out, Progress& progress);

}  // namespace qxencode
