// CardOption: an extension board of a card (at most one per card) that
// adds topology nodes and their controls. NoOption stands for no board.
#pragma once

#include "ostrel_card_itf.h"

// The topology filter's descriptor tables, as an option sees them while
// they are built: it appends its nodes by number and kind.
struct ITopologyNodeTables {
    virtual NTSTATUS appendNode(ULONG node, ULONG kind) = 0;
};

class CardOption : public PoolObject {
public:
    virtual ~CardOption() = default;                                                               // 0
    // Returns the next free node number.
    virtual ULONG addTopologyNodes(IOstrelCard* card, ITopologyNodeTables* tables, ULONG firstNode) = 0;  // 1
    virtual NTSTATUS nodeChannelInfo(ULONG nodeType, PLONG minimum, PLONG maximum) = 0;            // 2
    virtual NTSTATUS nodeCapabilities(ULONG nodeType, PULONG capabilities) = 0;                    // 3
    virtual NTSTATUS nodeBool(ULONG nodeType, ULONG channel, PULONG value) = 0;                    // 4
    virtual NTSTATUS nodeValue(ULONG nodeType, ULONG channel, PLONG value) = 0;                    // 5
    virtual NTSTATUS setNodeBool(ULONG nodeType, ULONG channel, BOOLEAN value) = 0;                // 6
    virtual NTSTATUS setNodeValue(ULONG nodeType, ULONG channel, LONG value) = 0;                  // 7
    // Option bits reported by command 39.
    virtual ULONG options() = 0;                                                                   // 8
};

// Neutral operations: nothing added, nothing changed.
class NoOption : public CardOption {
public:
    ULONG addTopologyNodes(IOstrelCard*, ITopologyNodeTables*, ULONG firstNode) override { return firstNode; }
    NTSTATUS nodeChannelInfo(ULONG, PLONG minimum, PLONG maximum) override;
    NTSTATUS nodeCapabilities(ULONG, PULONG capabilities) override;
    NTSTATUS nodeBool(ULONG, ULONG, PULONG) override { return STATUS_SUCCESS; }
    NTSTATUS nodeValue(ULONG, ULONG, PLONG) override { return STATUS_SUCCESS; }
    NTSTATUS setNodeBool(ULONG, ULONG, BOOLEAN) override { return STATUS_SUCCESS; }
    NTSTATUS setNodeValue(ULONG, ULONG, LONG) override { return STATUS_SUCCESS; }
    ULONG options() override { return 0; }
};
