// The I/O monitor of the first card (the microphone option) and of the
// second (none): the analog stage only on analog input strips, the fader,
// gain fields and linked strips on the card's amplifiers (read through its
// level indicators), solo and mute, split and merge through the icons, the
// name field, the metering point, the section toggles and the Lite mode.
import QtQuick 2.15
import QtTest 1.15
import Halvorn 1.0
import qml.Theme 1.0
import "helpers.js" as H

TestCase {
    id: test
    name: "MonitoringView"
    when: windowShown
    property var window: null
    property var view: null
    readonly property Card card: Halvorn.nbCards > 0 ? Halvorn.card(0) : null

    // Channel list positions of a K1 (the card's indicator records).
    readonly property int ana1In: 4
    readonly property int ana2In: 5
    // Input groups after a reset: PLAY 1-2, PLAY 3-4, ANA 1, ANA 2, AES 3-4.
    readonly property int ana1Group: 2
    readonly property int ana2Group: 3

    function initTestCase() {
        window = H.createMainWindow(test)
        tryCompare(Halvorn, "nbCards", 2, 10000)
        window.navigationIndex = 2
        view = H.find(test, window, "monitoringView")
        waitForRendering(window.contentItem)
    }

    function cleanupTestCase() { window.destroy() }

    function init() {
        window.currentCardIndex = 0
        Halvorn.card(0).reset()
        Halvorn.card(0).mixer.mode = Mixer.Full
        probe.clearBoxes()
        settle()
        // The pointer on an empty place of the inputs section, the keyboard
        // focus taken from the fields.
        mouseClick(section(true), section(true).width - 20, 200)
    }

    // The strips rebuilt or shown again are laid out before the mouse
    // reaches them.
    function settle() {
        var rows = H.findAll(view, "stripsRow")
        for (var k = 0; k < rows.length; ++k)
            waitForItemPolished(rows[k])
    }

    function section(inputs) { return H.find(test, view, inputs ? "inputsSection" : "outputsSection") }
    function strips(inputs) { return H.findAll(section(inputs), "monitor") }
    function strip(inputs, index) {
        var all = strips(inputs)
        for (var k = 0; k < all.length; ++k)
            if (all[k].groupIndex === index)
                return all[k]
        test.fail("no strip " + index)
    }
    function part(item, name) {
        var found = H.findAll(item, name)
        if (found.length === 0)
            test.fail("no " + name)
        return found[0]
    }
    function labels(inputs) {
        var all = strips(inputs), texts = []
        for (var k = 0; k < all.length; ++k)
            if (all[k].parent.visible)
                texts.push(all[k].label)
        return texts
    }
    // The gain (dB) the card applies to the channel at that position.
    function cardGain(position) {
        var r = probe.indicators(0, position)
        return r.postPeak === undefined ? NaN : r.postPeak - r.prePeak
    }
    // Waits until the card's gain of the channel is near the value (dB), or
    // at silence (null: a muted channel); fails with the last reading.
    function waitForCardGain(position, expected, what) {
        var last = NaN
        for (var waited = 0; waited < 5000; waited += 20) {
            last = cardGain(position)
            if (expected === null ? last < -90 : Math.abs(last - expected) < 0.2)
                return
            wait(20)
        }
        test.fail(what + ": " + last + " dB")
    }
    // Pressed at the dial's top, moved to the point, released there. The
    // pointer comes over the dial first, as a hand's would: a press without
    // it leaves the dial hovered for good in the window's view.
    function drag(dial, x, y) {
        mouseMove(dial, 15, 2)
        mousePress(dial, 15, 2)
        mouseMove(dial, x, y, -1, Qt.LeftButton)
        mouseRelease(dial, x, y)
    }
    function ana1() { return card.monitoringInputs.channelsGroup(ana1Group).channel(0) }
    function ana2() { return card.monitoringInputs.channelsGroup(ana2Group).channel(0) }

    function test_strips() {
        compare(labels(true), ["PLAY 1-2", "PLAY 3-4", "ANA 1", "ANA 2", "AES 3-4"])
        compare(labels(false), ["ANA 1", "ANA 2", "AES 3-4", "REC 1-2", "REC 3-4"])
        var s = strip(true, 4)
        compare(part(s, "stripKind").text, "STEREO")
        compare(part(strip(true, ana1Group), "stripKind").text, "MONO")
        compare(part(s, "stripTitle").color, Theme.purple1)
        compare(s.height, 390)
        compare(strip(false, 0).height, 340)
        compare(section(true).height, 410)
        compare(section(false).height, 360)
        compare(H.findAll(s, "meterBar").length, 2)
        compare(H.findAll(strip(true, ana1Group), "meterBar").length, 1)
    }

    function test_outputStripsHaveNoAnalogStage() {
        var outputs = strips(false)
        compare(outputs.length, 5)
        for (var k = 0; k < outputs.length; ++k) {
            var names = ["analogGainDial", "micLineSwitch", "analogGainField", "phantomButton", "analogLevelText"]
            for (var n = 0; n < names.length; ++n)
                verify(!part(outputs[k], names[n]).visible, outputs[k].label + " " + names[n])
            // The meter lamp of an output opens nothing.
            mouseClick(part(outputs[k], "meterLamp"))
            compare(H.find(test, view, "meterSettingsPopup").visible, false)
        }
        // Inputs: the analog connectors have dial and MIC/LINE (the option).
        var inputs = strips(true)
        for (k = 0; k < inputs.length; ++k) {
            var analog = inputs[k].groupIndex === ana1Group || inputs[k].groupIndex === ana2Group
            compare(part(inputs[k], "analogGainDial").visible, analog, inputs[k].label)
            compare(part(inputs[k], "micLineSwitch").visible, analog, inputs[k].label)
            compare(part(inputs[k], "analogGainField").visible, analog, inputs[k].label)
        }
        // The second card has no microphone option: the dial without MIC/LINE.
        window.currentCardIndex = 1
        settle()
        var other = strip(true, ana1Group)
        compare(other.group, Halvorn.card(1).monitoringInputs.channelsGroup(ana1Group))
        verify(part(other, "analogGainDial").visible)
        verify(!part(other, "micLineSwitch").visible)
    }

    function test_faderReachesTheCard() {
        var s = strip(true, ana1Group)
        var slider = part(s, "gainSlider")
        var track = part(s, "faderTrack")
        // A click at -10.5 dB on the track.
        mouseClick(track, track.width / 2, slider.yOf(-105) + slider.handleHeight / 2)
        var gain = ana1().gain
        verify(Math.abs(gain + 105) <= 8, gain)
        waitForCardGain(ana1In, gain / 10, "the clicked gain")
        // Ctrl+wheel: 1 dB per notch, 0.1 dB with Shift; a double-click 0.
        ana1().gain = -105
        mouseWheel(track, track.width / 2, 20, 0, 240, Qt.NoButton, Qt.ControlModifier)
        compare(ana1().gain, -85)
        mouseWheel(track, track.width / 2, 20, 0, -120, Qt.NoButton, Qt.ControlModifier | Qt.ShiftModifier)
        compare(ana1().gain, -86)
        compare(part(s, "digitalGainField").text, "-8.6 dB")
        waitForCardGain(ana1In, -8.6, "after the wheel")
        mouseWheel(track, track.width / 2, 20, 0, 120)
        compare(ana1().gain, -86)
        mouseDoubleClickSequence(track, track.width / 2, 20)
        compare(ana1().gain, 0)
        waitForCardGain(ana1In, 0, "after the double-click")
        // The handle follows the model.
        ana1().gain = 120
        compare(part(s, "faderHandle").y, 0)
    }

    function test_gainFields() {
        var field = part(strip(true, ana1Group), "digitalGainField")
        compare(field.text, "0 dB")
        mouseDoubleClickSequence(field)
        field.selectAll()
        var typed = "-7,5x1"
        for (var i = 0; i < typed.length; ++i)
            keyClick(typed[i])
        compare(field.text, "-7,5")  // nothing past the one decimal
        compare(ana1().gain, 0)
        keyClick(Qt.Key_Return)
        compare(ana1().gain, -75)
        compare(field.text, "-7.5 dB")
        waitForCardGain(ana1In, -7.5, "the typed gain")
        // Above the range: held at +12 dB.
        field.selectAll()
        keyClick("5"); keyClick("0"); keyClick(Qt.Key_Return)
        compare(ana1().gain, 120)
        compare(field.text, "12 dB")

        // The analog gain field: two digits at most.
        var analog = part(strip(true, ana2Group), "analogGainField")
        mouseDoubleClickSequence(analog)

        analog.selectAll()
        keyClick("-"); keyClick("1"); keyClick("2"); keyClick("3")
        compare(analog.text, "-12")
        keyClick(Qt.Key_Return)
        compare(ana2().analogGain, -120)
        compare(analog.text, "-12 dB")
        compare(part(strip(true, ana2Group), "analogLevelText").text, "24 dBu\n=\n-12 dBFS")
    }

    function test_linkedStrips() {
        var one = strip(true, ana1Group), two = strip(true, ana2Group)
        mouseClick(part(one, "linkButton"))
        mouseClick(part(two, "linkButton"))
        verify(card.monitoringInputs.channelsGroup(ana1Group).linked)
        verify(card.monitoringInputs.channelsGroup(ana2Group).linked)
        ana1().gain = -100
        ana2().gain = 100
        var track = part(one, "faderTrack")
        mouseWheel(track, track.width / 2, 20, 0, 120, Qt.NoButton, Qt.ControlModifier)
        // Both move by 1 dB; the second is held at +12 dB.
        compare(ana1().gain, -90)
        compare(ana2().gain, 110)
        mouseWheel(track, track.width / 2, 20, 0, 240, Qt.NoButton, Qt.ControlModifier)
        compare(ana1().gain, -70)
        compare(ana2().gain, 120)
        waitForCardGain(ana1In, -7, "the moved strip")
        waitForCardGain(ana2In, 12, "the linked strip")
        // Unlinked again: only the strip moved changes.
        mouseClick(part(two, "linkButton"))
        verify(!card.monitoringInputs.channelsGroup(ana2Group).linked)
        mouseWheel(track, track.width / 2, 20, 0, -120, Qt.NoButton, Qt.ControlModifier)
        compare(ana1().gain, -80)
        compare(ana2().gain, 120)
    }

    function test_muteInertDuringSolo() {
        var monitoring = card.monitoringInputs
        var solo = part(strip(true, ana1Group), "soloButton")
        var otherMute = part(strip(true, ana2Group), "muteButton")
        mouseClick(solo)
        compare(monitoring.soloIndex, ana1Group)
        verify(solo.lit)
        verify(ana2().mute)
        verify(otherMute.lit)
        waitForCardGain(ana2In, null, "the solo mutes the other input")
        // M changes nothing while the solo lasts.
        mouseClick(otherMute)
        verify(ana2().mute)
        mouseClick(part(strip(true, ana1Group), "muteButton"))
        verify(!ana1().mute)
        waitForCardGain(ana1In, 0, "the soloed input")
        verify(!(cardGain(ana2In) > -90))
        // The solo's end gives the mutes back; then M works.
        mouseClick(solo)
        compare(monitoring.soloIndex, -1)
        verify(!ana2().mute)
        waitForCardGain(ana2In, 0, "after the solo")
        mouseClick(otherMute)
        verify(ana2().mute)
        verify(otherMute.lit)
        waitForCardGain(ana2In, null, "muted by M")
        // A stereo strip is lit when both its channels are muted.
        var aes = strip(true, 4)
        mouseClick(part(aes, "muteButton"))
        verify(aes.channel0.mute && aes.channel1.mute)
        verify(part(aes, "muteButton").lit)
        aes.channel1.mute = false
        verify(!part(aes, "muteButton").lit)
    }

    function test_soloOfASplitPlaybackHalf() {
        var monitoring = card.monitoringInputs
        mouseClick(part(strip(true, 0).parent, "splitIcon"))
        settle()
        compare(labels(true), ["PLAY 1", "PLAY 2", "PLAY 3-4", "ANA 1", "ANA 2", "AES 3-4"])
        mouseClick(part(strip(true, 1), "soloButton"))
        compare(monitoring.soloIndex, 0)
        compare(monitoring.nbSolos, 2)
        verify(part(strip(true, 0), "soloButton").lit)
        verify(part(strip(true, 1), "soloButton").lit)
        verify(!part(strip(true, 2), "soloButton").lit)
        mouseClick(part(strip(true, 0), "soloButton"))
        compare(monitoring.soloIndex, -1)
    }

    function test_mergeAndSplitThroughIcons() {
        var monitoring = card.monitoringInputs
        ana1().gain = -60
        ana1().mute = false
        ana2().gain = 30
        // Only the strips that can merge or split show the icons.
        var merges = [], splits = []
        var all = strips(true)
        for (var k = 0; k < all.length; ++k) {
            if (part(all[k].parent, "mergeIcon").visible)
                merges.push(all[k].label)
            if (part(all[k].parent, "splitIcon").visible)
                splits.push(all[k].label)
        }
        compare(merges, ["ANA 1"])
        compare(splits, ["PLAY 1-2", "PLAY 3-4", "AES 3-4"])

        mouseClick(part(strip(true, ana1Group).parent, "mergeIcon"))
        settle()
        compare(monitoring.nbChannelsGroups, 4)
        compare(monitoring.channelsGroup(ana1Group).name, "ANA 1-2")
        compare(labels(true), ["PLAY 1-2", "PLAY 3-4", "ANA 1-2", "AES 3-4"])
        var merged = strip(true, ana1Group)
        compare(part(merged, "stripKind").text, "STEREO")
        compare(part(merged, "stripNameField").text, "ANA 1-2")
        // The second channel follows the first, on the card too.
        var second = monitoring.channelsGroup(ana1Group).channel(1)
        compare(second.gain, -60)
        waitForCardGain(ana2In, -6, "the merged second channel")
        // The merged strip writes both channels.
        var track = part(merged, "faderTrack")
        mouseWheel(track, 12, 20, 0, 120, Qt.NoButton, Qt.ControlModifier)
        compare(monitoring.channelsGroup(ana1Group).channel(0).gain, -50)
        compare(second.gain, -50)
        waitForCardGain(ana2In, -5, "both channels moved")

        mouseClick(part(merged.parent, "splitIcon"))
        settle()
        compare(monitoring.nbChannelsGroups, 5)
        compare(labels(true), ["PLAY 1-2", "PLAY 3-4", "ANA 1", "ANA 2", "AES 3-4"])
        compare(part(strip(true, ana2Group), "stripNameField").text, "ANA 2")
        compare(strip(true, ana2Group).channel0, second)
    }

    function test_micLineAndPhantom() {
        var s = strip(true, ana1Group)
        var dial = part(s, "analogGainDial")
        var micSwitch = part(s, "micLineSwitch")
        compare(micSwitch.text, "LINE")
        verify(!part(s, "phantomButton").visible)
        compare(part(s, "analogLevelText").text, "24 dBu\n=\n0 dBFS")
        mouseWheel(dial, 15, 15, 0, -120, Qt.NoButton, Qt.ControlModifier)
        compare(ana1().analogGain, -10)
        mouseWheel(dial, 15, 15, 0, 120, Qt.NoButton, Qt.ControlModifier | Qt.ShiftModifier)
        compare(ana1().analogGain, -5)
        compare(part(s, "analogGainField").text, "-0.5 dB")

        mouseClick(micSwitch)
        verify(ana1().mic)
        compare(micSwitch.text, "MIC")
        compare(dial.micMode, true)
        compare(dial.tooltip, "Mic Preampli Gain")
        compare(part(s, "analogGainField").tooltip, "Mic Gain")
        mouseWheel(dial, 15, 15, 0, 360, Qt.NoButton, Qt.ControlModifier)
        compare(ana1().micGain, 30)
        compare(part(s, "analogLevelText").text, "7 dBu\n=\n0 dBFS")
        // The dial's range ends hold it: a drag below the minimum's end.
        drag(dial, 10, 29)
        compare(ana1().micGain, ana1().minMicGain)
        mouseDoubleClickSequence(dial, 15, 15)
        compare(ana1().micGain, 0)

        var phantom = part(s, "phantomButton")
        verify(phantom.visible)
        mouseClick(phantom)
        verify(ana1().phantom)
        verify(phantom.lit)
        mouseClick(micSwitch)
        verify(!ana1().mic)
        verify(!phantom.visible)
        compare(dial.micMode, false)
    }

    function test_dialDrag() {
        var s = strip(true, ana2Group)
        var dial = part(s, "analogGainDial")
        // Straight up is the middle of the sweep: (-870 + 400) / 2, in steps of 5.
        drag(dial, 15, 1)
        verify(Math.abs(ana2().analogGain + 235) <= 10, ana2().analogGain)
        verify(Math.abs(dial.angle) < 3, dial.angle)
        // Right of the centre, level: a quarter turn.
        drag(dial, 29, 15)
        verify(Math.abs(ana2().analogGain - (-870 + 1270 * 230 / 280)) <= 5, ana2().analogGain)
    }

    function test_nameField() {
        var field = part(strip(true, ana2Group), "stripNameField")
        mouseDoubleClickSequence(field)
        field.selectAll()
        var typed = "Guitar amp left channel"
        for (var i = 0; i < typed.length; ++i)
            keyClick(typed[i])
        compare(field.text, "Guitar amp left ")  // 16 characters
        keyClick(Qt.Key_Return)
        compare(card.monitoringInputs.channelsGroup(ana2Group).name, "Guitar amp left ")
        // An empty name is refused and the field shows the name again.
        field.selectAll()
        keyClick(Qt.Key_Delete)
        keyClick(Qt.Key_Return)
        compare(card.monitoringInputs.channelsGroup(ana2Group).name, "Guitar amp left ")
        compare(field.text, "Guitar amp left ")
        compare(probe.boxTexts().length, 1)
        verify(probe.boxTexts()[0].indexOf("Invalid argument.") >= 0, probe.boxTexts()[0])
        card.monitoringInputs.channelsGroup(ana2Group).name = "ANA 2"
        compare(field.text, "ANA 2")
    }

    function test_meterSettings() {
        var aes = strip(true, 4)
        var lamp = part(aes, "meterLamp")
        compare(lamp.color, Theme.blue1)
        mouseClick(lamp)
        var popup = H.find(test, view, "meterSettingsPopup")
        tryCompare(popup, "opened", true)
        compare(H.find(test, popup, "dialogTitle").text, "Audio Meter Settings")
        var post = H.find(test, popup, "postGainSwitch")
        verify(post.checked)
        mouseClick(post)
        verify(!aes.channel0.audioMeter.isPostGain)
        verify(!aes.channel1.audioMeter.isPostGain)
        compare(lamp.color, Theme.blue5)
        verify(strip(true, ana1Group).channel0.audioMeter.isPostGain)
        popup.close()
        tryCompare(popup, "visible", false)
    }

    function test_sectionToggles() {
        mouseClick(part(section(true), "dawToggle"))
        compare(labels(true), ["ANA 1", "ANA 2", "AES 3-4"])
        mouseClick(part(section(false), "iosToggle"))
        compare(labels(false), ["REC 1-2", "REC 3-4"])
        mouseClick(part(section(true), "dawToggle"))
        mouseClick(part(section(false), "iosToggle"))
        compare(labels(false), ["ANA 1", "ANA 2", "AES 3-4", "REC 1-2", "REC 3-4"])

        // Lite mode: analog or AES3 connectors, by the inputs' switch.
        var lite = part(section(true), "liteAesSwitch")
        verify(!lite.visible)
        card.mixer.mode = Mixer.Lite
        verify(lite.visible)
        compare(lite.text, "Analog")
        compare(labels(true), ["PLAY 1-2", "PLAY 3-4", "ANA 1", "ANA 2"])
        compare(labels(false), ["ANA 1", "ANA 2", "REC 1-2", "REC 3-4"])
        mouseClick(lite)
        compare(lite.text, "AES3")
        compare(labels(true), ["PLAY 1-2", "PLAY 3-4", "AES 3-4"])
        mouseClick(lite)
        card.mixer.mode = Mixer.Full
        compare(labels(true), ["PLAY 1-2", "PLAY 3-4", "ANA 1", "ANA 2", "AES 3-4"])
    }
}
