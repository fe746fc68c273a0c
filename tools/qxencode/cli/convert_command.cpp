// encode, decrypt, encrypt, encrypt-text, decrypt-text, hs and reencode:
// values from lines or a CSV column, through the one conversion path, in
// input order on all cores.
#include <unistd.h>

#include <memory>

#include "cli/prepare.h"
#include "core/exit_status.h"
#include "report/messages.h"
#include "report/progress.h"
#include "stream/pipeline.h"

namespace qxencode {

namespace {

std::string Closing(const RunSummary& summary) {
  std::string line = std::to_string(summary.converted) + " converted, " +
                     std::to_string(summary.absent) + " absent";
  if (summary.failures > 0) {
    line += "; " + std::to_string(summary.failures) + " of " + std::to_string(summary.records) +
            " values refused; their fields are left empty";
  }
  return line;
}

}  // namespace

bool ShowProgress(ProgressMode mode, bool mixes) {
  // Typed text, or output on the same terminal, would run into the line.
  if (mode == ProgressMode::Never || mixes) return false;
  return mode == ProgressMode::Always || isatty(STDERR_FILENO) != 0;
}

int RunConvert(const Settings& s) {
  Prepared p;
  if (const int status = PrepareReading(s, p)) return status;
  ProcessSettings process;
  process.conversion = p.conversion;
  process.csv = s.csv;
  process.column = s.column;
  process.delimiter = s.delimiter;
  process.header = s.header;
  process.keepGoing = s.keepGoing;
  Progress progress(ShowProgress(s.progress, p.input.Terminal() || isatty(STDOUT_FILENO) != 0),
                    p.input.Size());
  const RunSummary summary = RunPipeline(*p.reader, process, s.jobs, STDOUT_FILENO, progress);
  progress.Finish();
  if (!summary.fatal.empty()) {
    Say(summary.fatal);
    return kExitFailed;
  }
  if (summary.failures > 0 && !s.keepGoing) return kExitFailed;
  if (summary.failures > 0 || summary.absent > 0) Say(Closing(summary));
  return summary.failures > 0 ? kExitSomeFailed : kExitOk;
}

}  // namespace qxencode
