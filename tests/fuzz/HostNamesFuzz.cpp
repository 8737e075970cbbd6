// Any bytes as a host path, mapped to a Windows name and back.
#include "FuzzEntry.h"

FUZZ_TARGET(CheckHostNames)
