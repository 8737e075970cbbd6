/* lz32_expand SRC DST: expands SRC into DST through the Windows LZ
   expansion library, as an independent check of the packer. Exit 0 when
   LZCopy succeeded; the byte count or error code goes to stdout. */
#include <windows.h>
#include <lzexpand.h>
#include <stdio.h>

int main(int argc, char** argv) {
  OFSTRUCT srcInfo, dstInfo;
  INT src, dst;
  LONG copied;
  if (argc != 3) {
    fputs("usage: lz32_expand SRC DST\n", stderr);
    return 2;
  }
  src = LZOpenFileA(argv[1], &srcInfo, OF_READ);
  if (src < 0) {
    printf("open %s: %d\n", argv[1], src);
    return 1;
  }
  dst = LZOpenFileA(argv[2], &dstInfo, OF_CREATE);
  if (dst < 0) {
    printf("create %s: %d\n", argv[2], dst);
    LZClose(src);
    return 1;
  }
  copied = LZCopy(src, dst);
  LZClose(src);
  LZClose(dst);
  printf("%ld\n", (long)copied);
  return copied < 0 ? 1 : 0;
}
