// A Windows host as a real one uses the library: it loads the DLL at run
// time, looks the eight functions up by their plain names and prints the
// stored-form lines through them.
//
//   qx_host_loader PATH-TO-QXEncodeCli.dll
//
// It first checks that every export follows the calling convention this
// program was built for. The calls also run once on a second thread, which
// must print the same lines. Exit status 0 only when the DLL loads, every
// name resolves with the expected convention, both runs agree and the DLL
// unloads.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "stored_form_calls.h"

namespace {

template <typename Fn>
bool Resolve(HMODULE dll, const char* name, Fn& fn) {
  const FARPROC proc = GetProcAddress(dll, name);
  if (proc == nullptr) {
    std::fprintf(stderr, "not exported: %s\n", name);
    return false;
  }
  // Through the generic function type, the cast that GetProcAddress needs.
  fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
  return true;
}

// Calls fn with `words` zero arguments and returns how many bytes of them
// are still on the stack when it returns: all of them if the callee leaves
// them to the caller (cdecl), none if it pops them (__stdcall). Zero
// arguments are safe for every export: method 0 is unknown, and the others
// refuse a null output. A host with the wrong convention would drift its
// stack by this much on every call, which the stored forms alone may miss.
std::uint32_t ArgumentBytesLeft(void (*fn)(), std::uint32_t words) {
#if defined(__i386__) && defined(__GNUC__)
  std::uint32_t left;
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "1:\n\t"
      "pushl $0\n\t"
      "loop 1b\n\t"
      "call *%[fn]\n\t"
      "movl %%esi, %%eax\n\t"
      "subl %%esp, %%eax\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(left), "+c"(words)
      : [fn] "D"(fn)
      : "edx", "esi", "memory", "cc");
  return left;
#else
#  error "the convention check is written for 32-bit x86"
#endif
}

struct Arity {
  const char* name;
  std::uint32_t words;
};
static const Arity ExportArity[] = {
    {"QXEncode", 7},      {"QXEncrypt", 7},   {"QXDecrypt", 7},     {"QXEncryptText", 7},
    {"QXDecryptText", 7}, {"QXReEncode", 10}, {"QX2HsReEncode", 7}, {"QX2HsReEncodeExt", 8},
};

#if defined(QXENCODE_STDCALL)
constexpr bool CalleePops = true;
#else
constexpr bool CalleePops = false;
#endif

bool ConventionMatches(HMODULE dll) {
  bool ok = true;
  for (const Arity& a : ExportArity) {
    const FARPROC proc = GetProcAddress(dll, a.name);
    if (proc == nullptr) return false;
    const std::uint32_t left = ArgumentBytesLeft(reinterpret_cast<void (*)()>(proc), a.words);
    const std::uint32_t want = CalleePops ? 0 : 4 * a.words;
    if (left != want) {
      std::fprintf(stderr, "%s leaves %u argument bytes on the stack, expected %u (%s)\n", a.name,
                   static_cast<unsigned>(left), static_cast<unsigned>(want),
                   CalleePops ? "__stdcall" : "cdecl");
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-DLL\n", argv[0]);
    return 2;
  }
  const HMODULE dll = LoadLibraryA(argv[1]);
  if (dll == nullptr) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }

  qxgolden::Exports qx;
  bool ok = Resolve(dll, "QXEncode", qx.encode);
  ok = Resolve(dll, "QXEncrypt", qx.encrypt) && ok;
  ok = Resolve(dll, "QXDecrypt", qx.decrypt) && ok;
  ok = Resolve(dll, "QXEncryptText", qx.encryptText) && ok;
  ok = Resolve(dll, "QXDecryptText", qx.decryptText) && ok;
  ok = Resolve(dll, "QXReEncode", qx.reEncode) && ok;
  ok = Resolve(dll, "QX2HsReEncode", qx.hs) && ok;
  ok = Resolve(dll, "QX2HsReEncodeExt", qx.hsExt) && ok;
  if (!ok || !ConventionMatches(dll)) {
    FreeLibrary(dll);
    return 1;
  }

  // The lines are compared byte for byte: no CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string lines = qxgolden::RunStoredForms(qx);
  std::fwrite(lines.data(), 1, lines.size(), stdout);

  // A thread started after loading: the DLL sees its attach and detach.
  std::string threadLines;
  std::thread worker([&] { threadLines = qxgolden::RunStoredForms(qx); });
  worker.join();
  if (threadLines != lines) {
    std::fprintf(stderr, "a second thread printed other lines\n");
    ok = false;
  }

  if (!FreeLibrary(dll)) {
    std::fprintf(stderr, "cannot unload the DLL (error %lu)\n", GetLastError());
    ok = false;
  }
  return std::fflush(stdout) == 0 && ok ? 0 : 1;
}
