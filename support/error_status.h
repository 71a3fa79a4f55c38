/* The one way a plug-in reports a block's failure to the host: the message
 * goes into the errorStatus of the block's root record, replacing whatever was
 * there. The host reads it after the method returns; the plug-ins never clear
 * it. The text must outlive the method: a constant, or a message buffer that
 * lives until the end of the current call. */
#ifndef KESTOVAR_SUPPORT_ERROR_STATUS_H
#define KESTOVAR_SUPPORT_ERROR_STATUS_H

#include "host/block_record.h"

#ifdef __cplusplus
extern "C" {
#endif

void SetErrorStatus(BlockRecord *block, const char *message);

#ifdef __cplusplus
}
#endif

#endif
