/* Compiles only if the installed header declares the exports in the C default convention. */
#include <QXEncodeCli.h>

typedef int32_t(__cdecl* EncodeFn)(int32_t, const char*, int32_t, char*, int32_t, const char*,
                                   int32_t);
typedef int32_t(__cdecl* HsExtFn)(const char*, int32_t, char*, int32_t, int32_t, const char*,
                                  int32_t, const uint32_t*);

_Static_assert(__builtin_types_compatible_p(__typeof__(&QXEncode), EncodeFn),
               "QXEncode is not __cdecl");
_Static_assert(__builtin_types_compatible_p(__typeof__(&QX2HsReEncodeExt), HsExtFn),
               "QX2HsReEncodeExt is not __cdecl");
EncodeFn encode = &QXEncode;
HsExtFn hsExt = &QX2HsReEncodeExt;
