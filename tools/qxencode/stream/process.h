// Converts the records of one batch into output bytes, as a worker does.
#pragma once

#include <cstddef>

#include "core/convert.h"
#include "stream/batch.h"

namespace qxencode {

struct ProcessSettings {
  Job job;
  bool csv = false;
  std::size_t column = 0;  // the converted field, from 0
  char delimiter = ',';
  bool header = false;  // the first record that is not blank passes through unchanged
  bool keepGoing = false;
  // reencode: the plaintexts may be binary, so a run of them that is mostly
  // not text does not stop it.
  bool binaryPlaintexts = false;
};

// Fills batch.output, batch.recordEnds, batch.failures and each record's
// outcome; the header record is marked before (MarkHeader). Without keepGoing
// it stops at the first failure: recordEnds then covers the records before it.
// Where ChecksText, it counts the plaintexts in batch.text as well (up to the
// failure that stopped it): the writer judges them with those of the batches
// around it.
void ProcessBatch(const ProcessSettings& settings, Batch& batch, Scratch& scratch);

// A re-encoding whose plaintexts are mostly not text (a wrong source key or
// method) stops before it writes them, unless they may be binary.
bool ChecksText(const ProcessSettings& settings);

// With --header, marks the first record that is not blank; batches come in
// input order, and found tells whether an earlier one held it.
void MarkHeader(Batch& batch, bool& found);

}  // namespace qxencode
