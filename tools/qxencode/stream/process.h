// Converts the records of one batch into output bytes, as a worker does:
// the converted field of each record goes through the one conversion path
// (forms/conversion.h); every other field, and the records passed on, come
// out as they went in.
#pragma once

#include <cstddef>

#include "core/scratch.h"
#include "forms/conversion.h"
#include "stream/batch.h"

namespace qxencode {

struct ProcessSettings {
  Conversion conversion;
  bool csv = false;
  std::size_t column = 0;  // the converted field, from 0
  char delimiter = ',';
  bool header = false;  // the first record that is not blank passes through unchanged
  bool keepGoing = false;
};

// Fills batch.output, batch.recordEnds, batch.failures, batch.text and each
// record's outcome; the header is marked before (MarkHeader). Without
// keepGoing it stops at the first refusal: recordEnds then covers the
// records before it. A Fatal result sets batch.lost and stops.
void ProcessBatch(const ProcessSettings& settings, Batch& batch, Scratch& scratch);

// With --header, marks the first record that is not blank, and those before
// it; batches come in input order, and found tells whether an earlier one
// held it.
void MarkHeader(Batch& batch, bool& found);

}  // namespace qxencode
