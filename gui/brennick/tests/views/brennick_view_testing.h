// "testing" for Brennick's view tests: the shared view testing, plus
// Halvorn's starter made again from the install location (as the entry
// makes it) and ASIO settings objects with channels.
#pragma once

#include <memory>
#include <vector>

#include "process_starter.h"
#include "view_testing.h"


class BrennickViewTesting : public ViewTesting {
    Q_OBJECT

public:
    using ViewTesting::ViewTesting;
    ~BrennickViewTesting() override;

    // A new ProcessStarter for halvornProgramPath(installLocation()),
    // published as "halvornStarter"; the earlier ones live on until the
    // end (views may still hold them).
    Q_INVOKABLE QObject* makeHalvornStarter();
    // An ASIO settings object over the shared store, with these channel
    // counts (the mixer model gives the groups' objects none yet).
    Q_INVOKABLE QObject* makeSettings(int nbChannelsIn, int nbChannelsOut);

private:
    std::vector<std::unique_ptr<ProcessStarter>> starters_;
};
