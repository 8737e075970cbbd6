/* lz32_expand [SRC DST]: expands SRC into DST through the Windows LZ
   expansion library (LZOpenFileA + LZCopy), for comparison with lzpack -x
   under Wine. Without arguments it returns at once: that run times the
   start-up alone, which is taken off the timed expansions. */
#include <windows.h>
#include <lzexpand.h>
#include <stdio.h>

int main(int argc, char** argv) {
  OFSTRUCT srcInfo, dstInfo;
  INT src, dst;
  LONG copied;
  if (argc == 1) return 0;
  if (argc != 3) {
    fputs("usage: lz32_expand [SRC DST]\n", stderr);
    return 2;
  }
  src = LZOpenFileA(argv[1], &srcInfo, OF_READ);
  if (src < 0) {
    fprintf(stderr, "lz32_expand: open %s: %d\n", argv[1], (int)src);
    return 1;
  }
  dst = LZOpenFileA(argv[2], &dstInfo, OF_CREATE);
  if (dst < 0) {
    fprintf(stderr, "lz32_expand: create %s: %d\n", argv[2], (int)dst);
    LZClose(src);
    return 1;
  }
  copied = LZCopy(src, dst);
  LZClose(src);
  LZClose(dst);
  if (copied < 0) fprintf(stderr, "lz32_expand: copy: %ld\n", (long)copied);
  return copied < 0 ? 1 : 0;
}
