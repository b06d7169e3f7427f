// Records what the event callbacks receive. Callbacks are plain
// functions, so the recorder in use is a global that a test sets.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "quillane/quillane.h"
#include "thread_probe.h"

namespace quillane_test {

struct Event {
    int kind;
    Ostrel::fetchReturn_ e;
};

// What the callbacks received; they are plain functions, so it is global.
struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Event> events;
    std::vector<Ostrel::card_channel_indicators_> lastIndicators;
    std::vector<std::vector<Ostrel::card_channel_indicators_>> allIndicators;  // every record, in order
    std::function<void(int kind, Ostrel::fetchReturn_)> action;  // run inside the callback
    int inFlight = 0;
    pid_t callbackThread = 0;  // the thread of the last callback: the event thread

    void add(int kind, Ostrel::fetchReturn_ e)
    {
        std::function<void(int, Ostrel::fetchReturn_)> act;
        {
            std::lock_guard<std::mutex> g(lock);
            events.push_back({kind, e});
            callbackThread = currentThreadId();
            if (kind == Ostrel::Enum::ChannelIndicatorsReady) {
                auto* r = reinterpret_cast<const Ostrel::card_channel_indicators_*>(uintptr_t(e.value));
                lastIndicators.assign(r, r + e.item);
                allIndicators.push_back(lastIndicators);
            }
            act = action;
            ++inFlight;
        }
        if (act)
            act(kind, e);
        std::lock_guard<std::mutex> g(lock);
        --inFlight;
        changed.notify_all();
    }
    // A thread that stopped itself inside a callback may still be on its
    // way out of add().
    ~Recorder()
    {
        std::unique_lock<std::mutex> g(lock);
        changed.wait(g, [&] { return inFlight == 0; });
    }
    // Waits until pred(events) holds; false after 10 s.
    bool waitFor(const std::function<bool(const std::vector<Event>&)>& pred)
    {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(10), [&] { return pred(events); });
    }
    std::vector<Event> ofKind(int kind)
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<Event> v;
        for (auto& e : events)
            if (e.kind == kind)
                v.push_back(e);
        return v;
    }
    size_t count(int kind) { return ofKind(kind).size(); }
    pid_t eventThread()
    {
        std::lock_guard<std::mutex> g(lock);
        return callbackThread;
    }
};
inline Recorder* recorder = nullptr;

template <int Kind>
inline void onEvent(Ostrel::fetchReturn_ e)
{
    recorder->add(Kind, e);
}

inline size_t countOf(const std::vector<Event>& v, int kind)
{
    size_t n = 0;
    for (auto& e : v)
        n += e.kind == kind;
    return n;
}

}  // namespace quillane_test
