// The running Quayline's quotes in a Plasma 5 panel. Plasma's QML cannot reach the session bus, so
// the widget runs `quayline-status --format json` through the executable data source: once when it
// loads, then when the application's next refresh is due (never sooner than minimumPollMs after
// the last read). The buttons run quayline-status's commands the same way.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import org.kde.plasma.core 2.0 as PlasmaCore
import org.kde.plasma.plasmoid 2.0

Item {
    id: root

    // The program installed beside quayline; its commands answer without loading the application.
    readonly property string statusProgram: "quayline-status"
    readonly property string statusCommand: statusProgram + " --format json"
    // The shortest wait between two reads, whatever the application says.
    readonly property int minimumPollMs: 5000
    // How long after the due time a refresh has surely landed.
    readonly property int refreshGraceMs: 2000
    // The wait when no refresh is scheduled or Quayline does not run.
    readonly property int idlePollMs: 60000
    readonly property color risingColor: "#149e52"
    readonly property color fallingColor: "#d43d33"

    // The last answer (the JSON object), null before the first and while Quayline does not run.
    property var status: null
    property bool running: false
    property bool reading: false
    property double lastReadAt: 0

    // A rise in green and a fall in red, or the other way round when the user chose red for a rise.
    function directionColor(direction, fallback) {
        const swapped = status !== null && status.risingColour === "red";
        if (direction === "up")
            return swapped ? fallingColor : risingColor;
        if (direction === "down")
            return swapped ? risingColor : fallingColor;
        return fallback;
    }

    function readStatus() {
        if (reading)
            return;
        reading = true;
        lastReadAt = Date.now();
        executable.connectSource(statusCommand);
    }

    // A command to the running application, then a read once it had time to act.
    function send(option) {
        executable.connectSource(statusProgram + " " + option);
        refreshRead.restart();
    }

    function startApplication() {
        executable.connectSource("quayline");
        refreshRead.restart();
    }

    function scheduleRead() {
        let delay = idlePollMs;
        if (running && status && status.nextRefreshAt) {
            const due = Date.parse(status.nextRefreshAt);
            if (!isNaN(due))
                delay = due - Date.now() + refreshGraceMs;
        }
        // Never sooner than the minimum after the last read, never later than the idle wait when the
        // clock jumps.
        const earliest = lastReadAt + minimumPollMs - Date.now();
        delay = Math.max(delay, earliest, 0);
        if (!running)
            delay = Math.max(delay, idlePollMs);
        pollTimer.interval = delay;
        pollTimer.restart();
    }

    function handleStatus(exitCode, stdout) {
        reading = false;
        let parsed = null;
        if (exitCode === 0) {
            try {
                parsed = JSON.parse(stdout);
            } catch (error) {
                parsed = null;
            }
        }
        // The answer first, so that nothing reads a running instance without one.
        const valid = parsed !== null && typeof parsed === "object";
        status = valid ? parsed : null;
        running = valid;
        scheduleRead();
    }

    Plasmoid.preferredRepresentation: Plasmoid.compactRepresentation
    // Given this much room on the desktop or in a window of its own, the widget shows its full
    // form; in a panel, however tall, always the compact one.
    readonly property bool inPanel: Plasmoid.formFactor === PlasmaCore.Types.Horizontal ||
                                    Plasmoid.formFactor === PlasmaCore.Types.Vertical
    Plasmoid.switchWidth: inPanel ? 100000 : PlasmaCore.Units.gridUnit * 14
    Plasmoid.switchHeight: inPanel ? 100000 : PlasmaCore.Units.gridUnit * 8
    Plasmoid.compactRepresentation: CompactRepresentation {}
    Plasmoid.fullRepresentation: FullRepresentation {}
    Plasmoid.toolTipMainText: running && status ? status.summary : i18n("Quayline")
    Plasmoid.toolTipSubText: {
        if (!running || !status)
            return i18n("Quayline is not running.");
        const lines = [];
        for (const quote of (status.quotes || []))
            lines.push(quote.symbol + "  " + quote.price + "  " + quote.change);
        if (status.error)
            lines.push(status.error);
        return lines.join("\n");
    }
    Plasmoid.toolTipTextFormat: Text.PlainText
    Plasmoid.icon: "app.quayline.Quayline"

    PlasmaCore.DataSource {
        id: executable
        engine: "executable"
        connectedSources: []
        onNewData: {
            const exitCode = data["exit code"];
            const stdout = data["stdout"];
            // The source is the command line: disconnected, it runs afresh the next time.
            disconnectSource(sourceName);
            if (sourceName === root.statusCommand)
                root.handleStatus(exitCode, stdout);
        }
    }

    Timer {
        id: pollTimer
        repeat: false
        onTriggered: root.readStatus()
    }

    // After Refresh Now: the answer lands within a few seconds.
    Timer {
        id: refreshRead
        interval: root.minimumPollMs
        repeat: false
        onTriggered: {
            if (Date.now() - root.lastReadAt >= root.minimumPollMs)
                root.readStatus();
            else
                root.scheduleRead();
        }
    }

    Component.onCompleted: readStatus()
}
