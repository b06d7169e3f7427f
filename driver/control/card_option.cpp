/*
 * Answers for a card without an extension board: limits and capabilities are zero, null outputs
 * skipped.
 */
#include "card_option.h"

NTSTATUS NoOption::nodeChannelInfo(ULONG, PLONG minimum, PLONG maximum)
{
    if (minimum)
        *minimum = 0;
    if (maximum)
        *maximum = 0;
    return STATUS_SUCCESS;
}

NTSTATUS NoOption::nodeCapabilities(ULONG, PULONG capabilities)
{
    if (capabilities)
        *capabilities = 0;
    return STATUS_SUCCESS;
}
