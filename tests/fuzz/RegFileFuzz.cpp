// Any bytes as the registry store file.
#include "FuzzEntry.h"

FUZZ_TARGET(CheckRegFile)
