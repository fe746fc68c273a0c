// Batches of another reader cut into batches of a few records, for
// conversions that cost milliseconds a value (Argon2id): a batch of a
// thousand would keep one worker busy for half a minute and the others idle.
#pragma once

#include <cstddef>
#include <memory>

#include "stream/batch.h"

namespace qxencode {

class SplitReader : public Reader {
 public:
  SplitReader(Reader& inner, std::size_t records) : inner_(inner), records_(records) {}
  std::unique_ptr<Batch> Next() override;

 private:
  Reader& inner_;
  std::size_t records_;
  std::unique_ptr<Batch> pending_;
  std::size_t next_ = 0;  // first record of pending_ not yet handed on
};

}  // namespace qxencode
