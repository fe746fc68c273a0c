/* Compiles only if the installed header declares the exports __stdcall. */
#include <QXEncodeCli.h>

typedef int32_t(__stdcall* EncodeFn)(int32_t, const char*, int32_t, char*, int32_t, const char*,
                                     int32_t);
/* On 32-bit x86 the callee pops these eight arguments, 32 bytes. */
typedef int32_t(__stdcall* HsExtFn)(const char*, int32_t, char*, int32_t, int32_t, const char*,
                                    int32_t, const uint32_t*);

/* The calling convention is part of the function type on 32-bit x86, so a cdecl declaration with
   the same parameters still fails here. */
_Static_assert(__builtin_types_compatible_p(__typeof__(&QXEncode), EncodeFn),
               "QXEncode is not __stdcall");
_Static_assert(__builtin_types_compatible_p(__typeof__(&QX2HsReEncodeExt), HsExtFn),
               "QX2HsReEncodeExt is not __stdcall");
EncodeFn encode = &QXEncode;
HsExtFn hsExt = &QX2HsReEncodeExt;
