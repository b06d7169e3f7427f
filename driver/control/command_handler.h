// The card's command chain: one CommandHandler per command code, each
// passing a request it does not own to its successor, ending in the
// UnknownCommandHandler.
#pragma once

#include "command_frames.h"

class OstrelCard;

// Runs one command on the card; the reply is zeroed before it runs.
typedef NTSTATUS (*CommandBody)(OstrelCard& card, const CommandRequest& request, CommandReply& reply);

class CommandHandler : public PoolObject {
public:
    CommandHandler(ULONG code, CommandBody body, CommandHandler* successor, OstrelCard* card)
        : successor_(successor), card_(card), code_(code), body_(body)
    {
    }
    virtual ~CommandHandler() = default;                                               // 0
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual NTSTATUS process(const CommandRequest& request, CommandReply& reply);      // 1

    CommandHandler* successor() const { return successor_; }
    ULONG code() const { return code_; }

protected:
    CommandHandler* successor_;
    OstrelCard* card_;

private:
    ULONG code_;
    CommandBody body_;
};

// The end of the chain: every code nobody handled (0, 15 to 18, above 40).
class UnknownCommandHandler : public CommandHandler {
public:
    explicit UnknownCommandHandler(OstrelCard* card) : CommandHandler(0, nullptr, nullptr, card) {}
    NTSTATUS process(const CommandRequest&, CommandReply& reply) override
    {
        RtlZeroMemory(&reply, sizeof reply);
        return STATUS_INVALID_PARAMETER;
    }
};

// Every command code with its body, in the order the chain is built (each
// new handler becomes the head). Codes 15 to 18 have none.
struct CommandEntry {
    CommandCode code;
    CommandBody body;
};
extern const CommandEntry kCommandTable[36];
