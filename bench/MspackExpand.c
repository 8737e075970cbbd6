/* mspack_expand SRC DST: expands a packed file with libmspack's SZDD
   decompressor, for comparison with lzpack -x. Exit 0 on success. */
#include <mspack.h>
#include <stdio.h>

int main(int argc, char** argv) {
  struct msszdd_decompressor* d;
  int err;
  if (argc != 3) {
    fputs("usage: mspack_expand SRC DST\n", stderr);
    return 2;
  }
  d = mspack_create_szdd_decompressor(NULL);
  if (!d) {
    fputs("mspack_expand: cannot create the decompressor\n", stderr);
    return 1;
  }
  err = d->decompress(d, argv[1], argv[2]);
  mspack_destroy_szdd_decompressor(d);
  if (err != MSPACK_ERR_OK) fprintf(stderr, "mspack_expand: %s: error %d\n", argv[1], err);
  return err == MSPACK_ERR_OK ? 0 : 1;
}
