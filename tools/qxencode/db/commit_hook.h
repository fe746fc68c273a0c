// Where the crash tests kill a run: right after a COMMIT was sent, before
// its answer. Compiled in only with QXENCODE_TEST_HOOKS (the database tests'
// builds); the tool built without it holds no such hook.
#pragma once

namespace qxencode {

#ifdef QXENCODE_TEST_HOOKS
// Dies with SIGKILL at the N-th commit when QXENCODE_TEST_KILL_AT_COMMIT=N.
void CommitSent();
#else
inline void CommitSent() {}
#endif

}  // namespace qxencode
