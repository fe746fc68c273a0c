#include "cli/startup.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "cli/given.h"
#include "cli/settings.h"
#include "core/exit_status.h"
#include "report/messages.h"
#include "report/output.h"

#ifndef QXENCODE_VERSION
#  error "QXENCODE_VERSION is set by the build from the project's version"
#endif

namespace qxencode {

namespace {

void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: this one, as those below it are open.
    if (open("/dev/null", O_RDWR) != fd) _exit(kExitFailed);
  }
}

void BindEverySymbolNow(char** argv) {
  const char* now = std::getenv("LD_BIND_NOW");
  if (now != nullptr && *now != '\0') return;
  if (setenv("LD_BIND_NOW", "1", 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Without /proc the run goes on, its libraries bound as they are used.
}

void KeepMemoryPrivate() {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const struct rlimit none {};
  setrlimit(RLIMIT_CORE, &none);
}

bool StartsWithName(const char* arg, const char* name) {
  const std::size_t n = std::strlen(name);
  return std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
}

// Before the command: no argument is shown, it may be a key typed there.
int NotACommand(const char* arg) {
  for (const char* name : {"--key", "--from-key", "--to-key", "--hs-key"}) {
    if (StartsWithName(arg, name)) {
      Say(std::string(name) +
          " is refused: a key on the command line can be read by every "
          "user of the machine in the process list; see qxencode --help");
      return kExitUsage;
    }
  }
  Say("the first argument names the command (encode, decrypt, reencode, ...); see qxencode "
      "--help");
  return kExitUsage;
}

int Dispatch(int argc, char** argv) {
  if (argc < 2) {
    Say("name a command; see qxencode --help");
    return kExitUsage;
  }
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") return WriteOut(ToolHelp()) ? kExitOk : kExitFailed;
  if (first == "--version")
    return WriteOut("qxencode " QXENCODE_VERSION "\n") ? kExitOk : kExitFailed;
  const Command* command = FindCommand(argv[1]);
  if (command == nullptr) return NotACommand(argv[1]);
  Given given;
  if (const std::optional<int> status = ParseGiven(*command, argc, argv, given)) return *status;
  Settings settings;
  try {
    settings = Validate(given);
  } catch (const UsageError& e) {
    Say(e.message);
    return kExitUsage;
  }
  return command->run(settings);
}

}  // namespace

void StartProcess(char** argv) {
  OpenStandardDescriptors();
  BindEverySymbolNow(argv);
  KeepMemoryPrivate();
}

int RunCommandLine(int argc, char** argv) {
  int status = kExitFailed;
  // What is left when threads or memory run out: the stack is unwound, so
  // every buffer is wiped as it is released.
  try {
    status = Dispatch(argc, argv);
  } catch (const std::bad_alloc&) {
    Say("out of memory");
  } catch (const std::system_error& e) {
    Say(e.what());
  }
  // Output that could not be written is a failure, whatever else went right.
  if (AnyWriteFailed() && (status == kExitOk || status == kExitSomeFailed)) status = kExitFailed;
  return status;
}

}  // namespace qxencode
