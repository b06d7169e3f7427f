// Which channels the monitoring and matrix views show. A host stream (an
// internal channel) follows its view's playback or record toggle; a
// connector follows the inputs or outputs toggle and, in the mixer's Lite
// mode, shows only the analog connectors or, with liteAES, only the AES3
// ones.
.pragma library

function shown(internal, isAES, connectorsVisible, hostStreamsVisible, liteMode, liteAES) {
    if (internal)
        return hostStreamsVisible
    if (!connectorsVisible)
        return false
    return !liteMode || (isAES ? liteAES : !liteAES)
}

// "ANA 3", or "PLAY 1-2" for a pair.
function label(typeName, firstNumber, secondNumber) {
    if (secondNumber === undefined || secondNumber < 0)
        return typeName + " " + (firstNumber + 1)
    return typeName + " " + (firstNumber + 1) + "-" + (secondNumber + 1)
}
