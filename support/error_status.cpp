// Reporting a block's failure through its root record.
#include "support/error_status.h"

void SetErrorStatus(BlockRecord *block, const char *message) { block->root->errorStatus = message; }
