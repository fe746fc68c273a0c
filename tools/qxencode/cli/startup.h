// What the process does before it reads its command line.
#pragma once

namespace qxencode {

// Descriptors 0 to 2 that are closed are opened on /dev/null, so that no
// socket or database connection of the run can become standard error and
// receive its messages. Every symbol of every library is then bound before
// anything runs: the process starts itself again once with LD_BIND_NOW, as
// the resolver of a lazy binding saves the vector registers, which may hold
// a password, on the stack. Last, no core file, and no other process of the
// same user may attach to it or read its memory.
void StartProcess(char** argv);

// Picks the command by its name and runs it; the exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace qxencode
