// Any bytes as the command text Program Manager's stand-in receives.
#include "FuzzEntry.h"

FUZZ_TARGET(CheckProgmanCommands)
