#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QBoxLayout;
class QLabel;
class QWidget;

namespace quayline {

// Colours, fonts and small building blocks shared by every part of the settings window.
namespace SettingsStyle {

QColor windowBackground();
QColor headerBackground();
QColor accent();
QColor tabTitleSelected();
QColor tabTitle();
QColor cardTitle();
QColor cardBackground();
QColor outline();
QColor divider();
QColor primaryText();
QColor secondaryText();
QColor dimText();
QColor fieldFill();
QColor fieldOutline();

// The dark palette the whole window is drawn with.
QPalette palette();

QFont semibold(QFont font);
// The smaller font of captions and field titles.
QFont caption(QFont font);

// A wrapped caption line in the secondary colour.
QLabel* makeCaption(const QString& text, QWidget* parent);
// A thin horizontal line.
QWidget* makeDivider(QWidget* parent, const QColor& colour = divider());
// One labelled line of a card: the title at the leading edge, the content at the trailing edge.
QBoxLayout* makeRow(QLabel* title, QWidget* content);
// A small semibold caption above a control.
QWidget* makeSelectorField(const QString& title, QWidget* control, QWidget* parent);
// Takes every row out of `container` at once and deletes it later, so that a row whose button is
// being pressed outlives the press.
void discardRows(QWidget* container);
// The style sheet of a text field drawn on the shared field background.
QString fieldStyleSheet();
// The style sheet of a push button in the window's colours, as tall as a text field.
QString buttonStyleSheet();
// The same look for a button inside a list row (Remove, Add, Delete): less tall, so that a feed of a
// few symbols fits the window without scrolling.
QString rowButtonStyleSheet();
// The style sheet of a selector's menu, dark like the window.
QString menuStyleSheet();
// The style sheet of a scroll bar on the window's background: a slim rounded handle on a clear
// track, without arrow buttons.
QString scrollBarStyleSheet();

} // namespace SettingsStyle

} // namespace quayline
