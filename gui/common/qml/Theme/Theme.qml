// The colours of both programs' windows.
pragma Singleton
import QtQuick 2.15

QtObject {
    readonly property color blue1: "#48c6ff"
    readonly property color blue2: "#253d5a"
    readonly property color blue3: "#2e6998"
    readonly property color blue4: "#1c2b3e"
    readonly property color blue5: "#1e4463"
    readonly property color blue6: "#4549ff"
    readonly property color black1: "#0b1d29"
    readonly property color gray1: "#435460"
    readonly property color gray2: "#d3d3d3"
    readonly property color white1: "white"
    readonly property color red1: "#ff4a6d"
    readonly property color orange1: "#ff993f"
    readonly property color green1: "#3bee88"
    readonly property color green2: "#37e7c3"
    readonly property color green3: "#a6ff45"
    readonly property color yellow1: "#fff84a"
    readonly property color pink1: "#fb45ff"
    readonly property color purple1: "#9e45ff"
}
