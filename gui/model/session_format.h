// The session file's JSON content: built from the model, and applied to
// the cards and groups that are present.
#pragma once

#include <QDateTime>
#include <QJsonObject>

class Halvorn;

namespace session_format {

// The top-level object of the manager's current model, stamped with time.
QJsonObject build(const Halvorn& manager, const QDateTime& time);

// Applies a top-level object: the cards, then the groups. Raises the
// model's access errors (Error), which end the load where they happen.
void apply(const Halvorn& manager, const QJsonObject& session);

}  // namespace session_format
