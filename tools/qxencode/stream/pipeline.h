// Reading, converting and writing run at once: the reader fills batches on
// the calling thread, the workers convert them (work/ordered_map.h), and the
// writer puts them out in input order, so the first failure in input order
// is the one reported, whatever the timing. Where the plaintexts decoded are
// judged (a wrong source key), the first batches are held back until there
// is enough to judge on.
#pragma once

#include <cstdint>
#include <string>

#include "report/progress.h"
#include "stream/batch.h"
#include "stream/process.h"

namespace qxencode {

struct RunSummary {
  std::uint64_t records = 0;    // records written
  std::uint64_t converted = 0;  // of those, values converted
  std::uint64_t absent = 0;     // of those, blank lines and empty fields passed on
  std::uint64_t failures = 0;   // values refused (all of them with keepGoing)
  std::string fatal;            // the run could not go on: reading, writing, memory, a worker
};

RunSummary RunPipeline(Reader& reader, const ProcessSettings& settings, unsigned jobs, int outFd,
                       Progress& progress);

}  // namespace qxencode
