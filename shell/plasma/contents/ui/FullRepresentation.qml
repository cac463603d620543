// The widget opened: a row per quote with its colours, the last error, and the application's
// commands.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import org.kde.plasma.components 3.0 as PlasmaComponents3
import org.kde.plasma.core 2.0 as PlasmaCore
import org.kde.plasma.extras 2.0 as PlasmaExtras

ColumnLayout {
    id: full

    readonly property var quotes: root.running && root.status ? (root.status.quotes || []) : []
    readonly property var totals: root.running && root.status ? (root.status.portfolio || []) : []

    Layout.minimumWidth: PlasmaCore.Units.gridUnit * 18
    Layout.minimumHeight: PlasmaCore.Units.gridUnit * 10
    spacing: PlasmaCore.Units.smallSpacing

    PlasmaExtras.Heading {
        level: 4
        Layout.fillWidth: true
        text: root.running && root.status ? root.status.summary : i18n("Quayline")
        textFormat: Text.PlainText
        elide: Text.ElideRight
    }

    PlasmaComponents3.Label {
        visible: !root.running
        Layout.fillWidth: true
        text: i18n("Quayline is not running.")
        wrapMode: Text.WordWrap
    }

    GridLayout {
        visible: full.quotes.length > 0
        Layout.fillWidth: true
        columns: 4
        columnSpacing: PlasmaCore.Units.largeSpacing
        rowSpacing: PlasmaCore.Units.smallSpacing

        Repeater {
            model: full.quotes
            delegate: PlasmaComponents3.Label {
                Layout.row: index
                Layout.column: 0
                text: modelData.symbol
                textFormat: Text.PlainText
                font.bold: true
            }
        }
        Repeater {
            model: full.quotes
            delegate: PlasmaComponents3.Label {
                Layout.row: index
                Layout.column: 1
                Layout.fillWidth: true
                text: modelData.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                opacity: 0.7
            }
        }
        Repeater {
            model: full.quotes
            delegate: PlasmaComponents3.Label {
                Layout.row: index
                Layout.column: 2
                Layout.alignment: Qt.AlignRight
                text: modelData.price
                textFormat: Text.PlainText
            }
        }
        Repeater {
            model: full.quotes
            delegate: PlasmaComponents3.Label {
                Layout.row: index
                Layout.column: 3
                Layout.alignment: Qt.AlignRight
                text: modelData.change
                textFormat: Text.PlainText
                color: root.directionColor(modelData.direction, PlasmaCore.Theme.textColor)
            }
        }
    }

    // The positions' totals: one row per unit of account, value and day profit or loss.
    GridLayout {
        visible: full.totals.length > 0
        Layout.fillWidth: true
        columns: 3
        columnSpacing: PlasmaCore.Units.largeSpacing

        Repeater {
            model: full.totals
            delegate: PlasmaComponents3.Label {
                Layout.row: index
                Layout.column: 0
                Layout.fillWidth: true
                text: full.totals.length > 1 ? i18n("Total in %1", modelData.unit) : i18n("Total")
                textFormat: Text.PlainText
                font.bold: true
            }
        }
        Repeater {
            model: full.totals
            delegate: PlasmaComponents3.Label {
                Layout.row: index
                Layout.column: 1
                Layout.alignment: Qt.AlignRight
                text: modelData.value
                textFormat: Text.PlainText
            }
        }
        Repeater {
            model: full.totals
            delegate: PlasmaComponents3.Label {
                Layout.row: index
                Layout.column: 2
                Layout.alignment: Qt.AlignRight
                text: modelData.dayChange
                textFormat: Text.PlainText
                color: root.directionColor(modelData.direction, PlasmaCore.Theme.textColor)
            }
        }
    }

    PlasmaComponents3.Label {
        visible: root.running && root.status !== null && root.status.error.length > 0
        Layout.fillWidth: true
        text: root.status ? root.status.error : ""
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: PlasmaCore.Theme.negativeTextColor
    }

    Item {
        Layout.fillHeight: true
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: PlasmaCore.Units.smallSpacing

        PlasmaComponents3.Button {
            visible: root.running
            text: i18n("Refresh Now")
            icon.name: "view-refresh"
            onClicked: root.send("--refresh")
        }
        PlasmaComponents3.Button {
            visible: root.running
            text: i18n("Settings...")
            icon.name: "configure"
            onClicked: root.send("--show-settings")
        }
        PlasmaComponents3.Button {
            visible: !root.running
            text: i18n("Start Quayline")
            onClicked: root.startApplication()
        }
        Item {
            Layout.fillWidth: true
        }
        PlasmaComponents3.Button {
            visible: root.running
            text: i18n("Quit")
            icon.name: "application-exit"
            onClicked: root.send("--quit")
        }
    }
}
