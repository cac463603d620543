/*
 * Collects the settings window's colours, palette, fonts, small widget builders and style sheets
 * in one namespace, so cards and controls share one dark theme. Colours are built fresh from
 * fractional RGB on each call, and the palette and style sheets are assembled from those same
 * functions, so changing one colour function changes every place that uses it. The builders return
 * widgets or layouts for the caller to place; those built with a parent are owned by it.
 */
#include "settings/SettingsStyle.h"

#include "platform/ui/StyleSheetColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace quayline {

namespace SettingsStyle {

namespace {
// Components are fractions from 0 to 1, e.g. 0.26 gives about 66 of 255; alpha defaults to opaque.
QColor rgb(double red, double green, double blue, double alpha = 1.0)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}
} // namespace

QColor windowBackground()
{
    return rgb(0.035, 0.038, 0.040);
}
QColor headerBackground()
{
    return rgb(0.055, 0.058, 0.060);
}
QColor accent()
{
    return rgb(0.26, 0.78, 0.48);
}
QColor tabTitleSelected()
{
    return rgb(0.90, 0.92, 0.90);
}
QColor tabTitle()
{
    return rgb(0.62, 0.64, 0.62);
}
QColor cardTitle()
{
    return rgb(0.82, 0.84, 0.82);
}
QColor cardBackground()
{
    // Slightly translucent at 98 %, so the window background shows faintly through cards.
    return rgb(0.070, 0.075, 0.078, 0.98);
}
QColor outline()
{
    // White at low alpha brightens whatever lies beneath rather than setting a fixed grey.
    return rgb(1, 1, 1, 0.10);
}
// The usual separator grey, at 28 % of its strength.
QColor divider()
{
    return rgb(0.55, 0.56, 0.55, 0.28);
}
QColor primaryText()
{
    return rgb(0.90, 0.92, 0.90);
}
QColor secondaryText()
{
    return rgb(0.62, 0.64, 0.62);
}
QColor dimText()
{
    return rgb(0.50, 0.52, 0.50);
}
QColor fieldFill()
{
    // Black at 42 % darkens the card beneath, so fields read as sunken.
    return rgb(0, 0, 0, 0.42);
}
QColor fieldOutline()
{
    return rgb(1, 1, 1, 0.14);
}

QPalette palette()
{
    QPalette palette;
    const QColor button = rgb(0.13, 0.14, 0.14);
    palette.setColor(QPalette::Window, windowBackground());
    palette.setColor(QPalette::WindowText, primaryText());
    palette.setColor(QPalette::Base, rgb(0.02, 0.022, 0.024));
    palette.setColor(QPalette::AlternateBase, cardBackground());
    palette.setColor(QPalette::Text, primaryText());
    palette.setColor(QPalette::PlaceholderText, dimText());
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, primaryText());
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, accent());
    palette.setColor(QPalette::HighlightedText, windowBackground());
    palette.setColor(QPalette::Light, rgb(0.24, 0.25, 0.25));
    palette.setColor(QPalette::Midlight, rgb(0.18, 0.19, 0.19));
    palette.setColor(QPalette::Mid, rgb(0.10, 0.11, 0.11));
    palette.setColor(QPalette::Dark, rgb(0.05, 0.05, 0.05));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::ToolTipBase, headerBackground());
    palette.setColor(QPalette::ToolTipText, primaryText());
    palette.setColor(QPalette::Link, accent());
    // The three text roles share one disabled grey, so disabled labels, fields and buttons fade
    // alike.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, rgb(0.40, 0.42, 0.40));
    palette.setColor(QPalette::Disabled, QPalette::Button, rgb(0.09, 0.10, 0.10));
    return palette;
}

QFont semibold(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont caption(QFont font)
{
    // A font set in pixels reports a point size of -1, so it is scaled through its pixel size
    // instead, rounded and kept at 8 pixels or more; e.g. 12 px becomes 10.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else
        font.setPixelSize(qMax(8, qRound(font.pixelSize() * 0.85)));
    return font;
}

QLabel* makeCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(caption(label->font()));
    // Plain text keeps translated strings from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryText());
    label->setPalette(palette);
    return label;
}

QWidget* makeDivider(QWidget* parent, const QColor& colour)
{
    auto* line = new QWidget(parent);
    // The line is a 1-pixel-high widget painting its Window colour; without autoFillBackground
    // nothing would show.
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    return line;
}

QBoxLayout* makeRow(QLabel* title, QWidget* content)
{
    // The row has no parent; the caller adds it to a layout, which takes it over, and the stretch
    // pushes the content to the right edge.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(content);
    return row;
}

QWidget* makeSelectorField(const QString& title, QWidget* control, QWidget* parent)
{
    auto* field = new QWidget(parent);
    auto* layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* label = new QLabel(title, field);
    label->setFont(semibold(caption(label->font())));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryText());
    label->setPalette(palette);
    layout->addWidget(label);
    // Reparenting the control into the field means it lives and dies with the field rather than
    // with the parent passed in.
    control->setParent(field);
    layout->addWidget(control);
    return field;
}

void discardRows(QWidget* container)
{
    // Only direct children are taken, so nested widgets go with their row.
    const QList<QWidget*> rows = container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* row : rows) {
        // Hiding and detaching at once removes the rows from view and from later findChildren
        // calls, while deleteLater waits for the event loop, so a row whose own button triggered
        // the call is not destroyed mid-signal.
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
}

QString fieldStyleSheet()
{
    return u"QLineEdit { background: %1; border: 1px solid %2; border-radius: 6px; padding: 0px 12px;"
           " min-height: 38px; color: %3; }"
           " QLineEdit:focus { border: 1px solid %4; }"_s.arg(
               StyleSheetColor::rgba(fieldFill()), StyleSheetColor::rgba(fieldOutline()),
               StyleSheetColor::rgba(primaryText()), StyleSheetColor::rgba(accent()));
}

namespace {
QString pushButtonStyleSheet(int height, int padding)
{
    // The first arg fills %1 to %5 with colours, then padding and height fill %6 and %7 in turn;
    // pressed reuses the outline colour as the background.
    return u"QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; padding: 0px %6px;"
           " min-height: %7px; color: %3; font-weight: 600; }"
           " QPushButton:hover { border: 1px solid %4; }"
           " QPushButton:pressed { background: %2; }"
           " QPushButton:disabled { color: %5; }"_s
               .arg(StyleSheetColor::rgba(fieldFill()), StyleSheetColor::rgba(fieldOutline()),
                    StyleSheetColor::rgba(primaryText()), StyleSheetColor::rgba(accent()),
                    StyleSheetColor::rgba(dimText()))
               .arg(padding)
               .arg(height);
}
} // namespace

// Full-size buttons are 38 high with 16 of side padding; row buttons below are 28 and 14.
QString buttonStyleSheet()
{
    return pushButtonStyleSheet(38, 16);
}

QString rowButtonStyleSheet()
{
    return pushButtonStyleSheet(28, 14);
}

QString scrollBarStyleSheet()
{
    // The arrow buttons are sized to zero and the track is transparent, leaving only a rounded
    // handle in a 10-pixel-wide bar.
    return u"QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0px; }"
           " QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 32px; }"
           " QScrollBar::handle:vertical:hover { background: %2; }"
           " QScrollBar::add-line, QScrollBar::sub-line { height: 0px; width: 0px; border: none; }"
           " QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"_s.arg(
               StyleSheetColor::rgba(fieldOutline()), StyleSheetColor::rgba(dimText()));
}

QString menuStyleSheet()
{
    // Selected items use the accent as background with window-background text, the same pair the
    // palette uses for highlights.
    return u"QMenu { background: %1; border: 1px solid %2; border-radius: 6px; padding: 4px; color: %3; }"
           " QMenu::item { padding: 6px 24px 6px 12px; border-radius: 4px; }"
           " QMenu::item:selected { background: %4; color: %5; }"
           " QMenu::separator { height: 1px; background: %2; margin: 4px 8px; }"_s.arg(
               StyleSheetColor::rgba(cardBackground()), StyleSheetColor::rgba(outline()),
               StyleSheetColor::rgba(primaryText()), StyleSheetColor::rgba(accent()),
               StyleSheetColor::rgba(windowBackground()));
}

} // namespace SettingsStyle

} // namespace quayline
