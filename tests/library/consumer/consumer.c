/* A host written in C99: Base64 round trip through the installed library. */
#include <QXEncodeCli.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  const char plain[] = "stored password";
  char text[64];
  char back[64];
  int32_t n =
      QXEncode(MethodBase64, plain, (int32_t)strlen(plain), text, (int32_t)sizeof text, NULL, 0);
  /* 15 bytes are five groups of three, so 5 * 4 = 20 characters without padding; strcmp also needs
     the NUL after them. */
  if (n != 20 || strcmp(text, "c3RvcmVkIHBhc3N3b3Jk") != 0) {
    printf("encode gave %d\n", (int)n);
    return 1;
  }
  n = QXDecrypt(MethodBase64, text, n, back, (int32_t)sizeof back, NULL, 0);
  /* The count must be 15, without the NUL that strcmp relies on. */
  if (n != (int32_t)strlen(plain) || strcmp(back, plain) != 0) {
    printf("decode gave %d\n", (int)n);
    return 1;
  }
  printf("round trip ok\n");
  return 0;
}
