// qxencode: the library's operations for operators, one value per line or
// one column of a CSV file, on all cores, and a column of a database table
// migrated in place.
#include "cli/startup.h"

int main(int argc, char** argv) {
  qxencode::StartProcess(argv);
  return qxencode::RunCommandLine(argc, argv);
}
