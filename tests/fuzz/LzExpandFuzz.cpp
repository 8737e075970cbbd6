// Any bytes as a packed file, through the codec and through the LZ service of the POSIX layer.
#include "FuzzEntry.h"

FUZZ_TARGET(CheckLzExpand)
