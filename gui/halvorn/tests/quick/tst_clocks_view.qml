// The clocks view: the current source, its rate and padlock; the
// prioritised source written to the card; the internal-rate selector only
// on the internal clock, written to the card and put back by the model.
import QtQuick 2.15
import QtTest 1.15
import Halvorn 1.0
import "helpers.js" as H

TestCase {
    id: test
    name: "ClocksView"
    when: windowShown
    property var window: null

    function initTestCase() {
        window = H.createMainWindow(test)
        tryCompare(Halvorn, "nbCards", 2, 10000)
        window.navigationIndex = 1
        waitForRendering(window.contentItem)
    }

    function cleanupTestCase() { window.destroy() }

    function panel(i) { return H.findAll(window, "clockInfo")[i] }
    function within(i, name) { return H.findAll(panel(i), name)[0] }

    function test_internalClock() {
        var clock = Halvorn.group(0).clock
        compare(clock.currentSource.type, SyncSource.Internal)
        compare(within(0, "syncSource").text, "Internal")
        compare(within(0, "samplingRate").text, clock.currentSource.samplingRate + " Hz")
        compare(within(0, "currentPadLock").locked, clock.currentSource.locked)
        compare(within(0, "masterName").text, "OstrelK1e-MIC - 01234")
        compare(within(0, "internalRateSection").visible, true)
        compare(within(0, "rateSelector").currentIndex, clock.internalSamplingRateIndex)
        compare(within(0, "rateSelector").count, 14)
        // One card per group: no SLAVES section.
        compare(within(0, "slavesSection").visible, false)
    }

    function test_internalRateSelector() {
        var clock = Halvorn.group(0).clock
        var selector = within(0, "rateSelector")
        selector.currentIndex = Clock.Fs96000Hz
        selector.activated(Clock.Fs96000Hz)
        compare(clock.internalSamplingRateIndex, Clock.Fs96000Hz)
        compare(probe.lockedRate(0), 96000)
        tryCompare(within(0, "samplingRate"), "text", "96000 Hz", 5000)

        selector.currentIndex = Clock.Application
        selector.activated(Clock.Application)
        compare(clock.internalSamplingRateIndex, Clock.Application)
        compare(probe.lockedRate(0), 0)
        compare(selector.currentIndex, Clock.Application)

        // The card changed by the model: the selector follows.
        clock.internalSamplingRateIndex = Clock.Fs44100Hz
        compare(probe.lockedRate(0), 44100)
        compare(selector.currentIndex, Clock.Fs44100Hz)
    }

    function test_wordClockHidesInternalRate() {
        var clock = Halvorn.group(1).clock
        compare(probe.control("sync 1 0 48000"), "ok")
        var priority = within(1, "prioritySelector")
        priority.currentIndex = SyncSource.Word_Clock
        priority.activated(SyncSource.Word_Clock)
        compare(clock.prioritizedSource.type, SyncSource.Word_Clock)
        compare(probe.firstPriority(1), SyncSource.Word_Clock)
        tryVerify(function() { return clock.currentSource && clock.currentSource.type === SyncSource.Word_Clock }, 5000)
        tryCompare(within(1, "syncSource"), "text", "Word Clock")
        tryCompare(within(1, "internalRateSection"), "visible", false)
        tryCompare(within(1, "samplingRate"), "text", "48000 Hz", 5000)
        // The other group is untouched.
        compare(within(0, "internalRateSection").visible, true)

        // Back to the internal clock: the selector shows again, with the
        // clock's index.
        priority.currentIndex = SyncSource.Internal
        priority.activated(SyncSource.Internal)
        compare(probe.firstPriority(1), SyncSource.Internal)
        tryVerify(function() { return clock.currentSource && clock.currentSource.type === SyncSource.Internal }, 5000)
        tryCompare(within(1, "internalRateSection"), "visible", true)
        compare(within(1, "rateSelector").currentIndex, clock.internalSamplingRateIndex)
        compare(probe.control("sync 1 0 off"), "ok")
    }

    function test_prioritySelectorFollowsTheModel() {
        var clock = Halvorn.group(0).clock
        var priority = within(0, "prioritySelector")
        clock.prioritizedSource = clock.source(SyncSource.AES_11)
        compare(priority.currentIndex, SyncSource.AES_11)
        compare(probe.firstPriority(0), SyncSource.AES_11)
        clock.prioritizedSource = clock.source(SyncSource.Internal)
        compare(priority.currentIndex, SyncSource.Internal)
        compare(probe.firstPriority(0), SyncSource.Internal)
    }
}
