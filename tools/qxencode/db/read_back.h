// What a batch wrote, read back inside its transaction and compared with
// what was sent: a trigger or rule that changes a value, a row that is not
// found again, or one written twice fails the batch, which is rolled back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "db/dialect.h"

namespace qxencode {

// rows[begin, end) as sent; back as the database holds them now: every row
// of the key range when complete, else only the rows the write reached.
// inPlace: the written column is the one read (else Row::target holds it).
bool CheckWritten(const std::vector<Row>& rows, std::size_t begin, std::size_t end,
                  const std::vector<WrittenRow>& back, bool complete, bool inPlace, bool raw,
                  const std::string& keyName, const std::string& kind, std::string& why);

}  // namespace qxencode
