// Another Core Audio client of the machine, as a second program would be:
// each call runs on a thread of its own (its own connection, so its own
// selection in the driver), finds the endpoint by its friendly name, walks
// its topology to the named node and reads or writes it after writing its
// own selection word.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The node's value after the access (the written value for a write);
// nothing when the endpoint, the node or a call failed.
std::optional<int32_t> peerNode(const QString& endpoint, const QString& node, uint32_t selection,
                                std::optional<int32_t> write = std::nullopt);

// The other client writes its selection, then waits while between() runs
// on the calling thread, then reads the node without selecting again.
std::optional<int32_t> peerSelectedRead(const QString& endpoint, const QString& node, uint32_t selection,
                                        const std::function<void()>& between);

// The friendly names of every active endpoint, render then capture, as the
// system lists them.
QStringList activeEndpointNames();
