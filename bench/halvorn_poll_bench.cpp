// What a running Halvorn model costs: the manager polls N K1 cards with its
// three 100 ms timers for S seconds; the process's CPU time in percent of
// one core, next to the same number of bare round trips over a socket pair
// (an echo thread answering 64-byte messages), which is the least one node
// call over the machine's socket can cost.
//
//   halvorn_poll_bench [CARDS] [SECONDS]       (default 1 card, 30 s)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "halvorn.h"
#include "test_machine.h"

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The node calls of one endpoint poll of a card: four per cross-point (two
// selections, two reads), two per internal channel (level and mute of the
// endpoint volume), four per physical channel, and on an analog input two
// more for the microphone switch (with the option) and two or four for the
// analog gain or the microphone gain and phantom supply.
long nodeCallsPerPoll(const Card* card)
{
    long calls = 4L * card->mixer()->nbChannelsIn() * card->mixer()->nbChannelsOut();
    for (const Channel* c : card->channels()) {
        calls += c->internal() ? 2 : 4;
        if (c->isAnalogInput())
            calls += (c->micAvailable() ? 2 : 0) + (c->mic() ? 4 : 2);
    }
    return calls;
}

double bareRoundTrips(long count)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0)
        return -1;
    std::thread echo([&] {
        char buffer[64];
        for (long i = 0; i < count; ++i) {
            if (read(pair[1], buffer, sizeof buffer) != sizeof buffer || write(pair[1], buffer, sizeof buffer) != sizeof buffer)
                break;
        }
    });
    char message[64] = {};
    double start = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (long i = 0; i < count; ++i)
        if (write(pair[0], message, sizeof message) != sizeof message || read(pair[0], message, sizeof message) != sizeof message)
            break;
    echo.join();
    double cpu = cpuSeconds() - start;
    std::printf("bare round trips: %ld in %.2f s wall, %.3f s CPU, %.1f us each\n", count, wall.elapsed() / 1e3, cpu,
                wall.nsecsElapsed() / 1e3 / double(count));
    close(pair[0]);
    close(pair[1]);
    return cpu;
}

}  // namespace

int main(int argc, char** argv)
{
    int cards = argc > 1 ? std::atoi(argv[1]) : 1;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList descriptions;
    for (int i = 0; i < cards; ++i)
        descriptions.append("k1-mic");
    TestMachine machine(descriptions);
    if (!machine.ready())
        return 1;
    Halvorn manager;
    manager.detectCards();
    if (manager.nbCards() != cards)
        return 1;
    long ticks = 0;
    QObject::connect(&manager.wasapiPollTimer(), &QTimer::timeout, [&] { ++ticks; });
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    double start = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    app.exec();
    double cpu = cpuSeconds() - start;
    double elapsed = wall.elapsed() / 1e3;
    long perPoll = 0;
    for (int i = 0; i < cards; ++i)
        perPoll += nodeCallsPerPoll(manager.cardAt(i));
    long calls = perPoll * ticks;
    std::printf("%d card(s), %.1f s: %ld endpoint polls, %ld node calls per poll, %.3f s CPU = %.2f %% of a core\n",
                cards, elapsed, ticks, perPoll, cpu, 100.0 * cpu / elapsed);
    double bare = bareRoundTrips(calls);
    std::printf("the same node calls as bare round trips: %.3f s CPU = %.2f %% of a core over %.1f s\n", bare,
                100.0 * bare / elapsed, elapsed);
    return 0;
}
