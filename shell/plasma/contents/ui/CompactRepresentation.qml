// The widget in the panel: the headline quote with its price in the direction's colour, or the
// ticker of every quote scrolling at the application's width and speed.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import org.kde.plasma.components 3.0 as PlasmaComponents3
import org.kde.plasma.core 2.0 as PlasmaCore
import org.kde.plasma.plasmoid 2.0

MouseArea {
    id: compact

    readonly property var quotes: root.running && root.status ? (root.status.quotes || []) : []
    readonly property bool tickerOn: root.running && root.status !== null && root.status.tickerEnabled === true &&
                                     quotes.length > 0
    // The application's ticker width (points) and speed (points per second), where it says.
    readonly property real tickerWidth: root.status && root.status.tickerWidth > 0 ? root.status.tickerWidth : 120
    readonly property real tickerSpeed: root.status && root.status.tickerSpeed > 0 ? root.status.tickerSpeed : 34
    readonly property string symbol: root.running && root.status ? root.status.symbol : ""
    readonly property string summary: root.running && root.status ? root.status.summary : i18n("Quayline")
    // The summary after the symbol: the price and the arrow, in the direction's colour.
    readonly property string priceText: symbol.length > 0 && summary.indexOf(symbol) === 0
                                        ? summary.substring(symbol.length).trim() : ""

    Layout.minimumWidth: tickerOn ? tickerWidth : headline.implicitWidth + PlasmaCore.Units.smallSpacing * 2
    Layout.preferredWidth: Layout.minimumWidth
    hoverEnabled: true
    onClicked: Plasmoid.expanded = !Plasmoid.expanded

    Row {
        id: headline
        objectName: "headline"
        visible: !compact.tickerOn
        anchors.centerIn: parent
        spacing: PlasmaCore.Units.smallSpacing

        PlasmaComponents3.Label {
            text: compact.priceText.length > 0 ? compact.symbol : compact.summary
            textFormat: Text.PlainText
            opacity: root.running ? 1 : 0.6
        }
        PlasmaComponents3.Label {
            objectName: "headlinePrice"
            visible: compact.priceText.length > 0
            text: compact.priceText
            textFormat: Text.PlainText
            color: root.directionColor(root.status ? root.status.direction : "", PlasmaCore.Theme.textColor)
        }
    }

    Item {
        id: tickerView
        visible: compact.tickerOn
        anchors.fill: parent
        clip: true

        // How far the strip has moved to the left; one copy of the segments is one cycle.
        property real offset: 0
        // The width of one copy of the segments, set by the first copy.
        property real cycleWidth: 0
        readonly property bool fits: cycleWidth <= width
        onCycleWidthChanged: if (scroll.running) scroll.restart()

        Row {
            x: tickerView.fits ? (tickerView.width - width) / 2 : -tickerView.offset
            anchors.verticalCenter: parent.verticalCenter

            Repeater {
                // Two copies, so the start of the second fills in as the first leaves.
                model: tickerView.fits ? 1 : 2
                delegate: Row {
                    onWidthChanged: if (index === 0) tickerView.cycleWidth = width
                    Component.onCompleted: if (index === 0) tickerView.cycleWidth = width
                    Repeater {
                        model: compact.quotes
                        delegate: Row {
                            spacing: PlasmaCore.Units.smallSpacing
                            PlasmaComponents3.Label {
                                text: modelData.symbol
                                textFormat: Text.PlainText
                            }
                            PlasmaComponents3.Label {
                                text: modelData.price + "  " + modelData.change
                                textFormat: Text.PlainText
                                color: root.directionColor(modelData.direction, PlasmaCore.Theme.textColor)
                            }
                            PlasmaComponents3.Label {
                                text: "   \u2022   "
                                textFormat: Text.PlainText
                                opacity: 0.6
                            }
                        }
                    }
                }
            }
        }

        // Smooth at the application's speed; stopped while the panel hides the widget and when the
        // text fits.
        NumberAnimation {
            id: scroll
            target: tickerView
            property: "offset"
            from: 0
            to: tickerView.cycleWidth
            duration: Math.max(1, tickerView.cycleWidth / compact.tickerSpeed * 1000)
            loops: Animation.Infinite
            running: compact.tickerOn && !tickerView.fits && compact.visible && tickerView.cycleWidth > 0
        }
    }
}
