// The tool's exit statuses, shared by every command and listed in --help.
#pragma once

namespace qxencode {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;      // a value was refused, or input, output or a key failed
constexpr int kExitSomeFailed = 2;  // --keep-going: some values were refused
constexpr int kExitUsage = 64;      // the command line is wrong

}  // namespace qxencode
