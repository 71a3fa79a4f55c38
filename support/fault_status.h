/* The fault status machine: one update advances a fault definition by one
 * sample, filtering its suspected flag through two 8-bit counters and two
 * thresholds into the active and occurred flags, and posts each flag change
 * in the definition's manager. Uses the fault records only. */
#ifndef KESTOVAR_SUPPORT_FAULT_STATUS_H
#define KESTOVAR_SUPPORT_FAULT_STATUS_H

#include "support/faults.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One sample: the caller sets suspected first; mode and thresholds are read
 * afresh. No result and no message. Changes are posted in the manager when
 * the definition has one. */
void UpdateFaultStatus(FaultDefinition *definition);

#ifdef __cplusplus
}
#endif

#endif
