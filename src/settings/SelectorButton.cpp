/*
 * Implements a push button that opens a styled menu of keyed entries and paints its own face: the
 * current title on the left, elided to fit, and a translated SELECT tag on the right. setEntries
 * rebuilds the menu, each action emitting entryChosen with its key, and setCurrentKey resolves a
 * key to a title, falling back to a caller-given text. The title drives the accessible name and
 * the size hint.
 */
#include "settings/SelectorButton.h"

#include "platform/ui/MenuText.h"
#include "settings/SettingsStyle.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
constexpr int horizontalPadding = 14;
constexpr int tagGap = 10;
constexpr int faceHeight = 40;
QString selectTag()
{
    return QCoreApplication::translate("quayline::SelectorButton", "SELECT");
}
} // namespace

SelectorButton::SelectorButton(QWidget* parent)
    : QPushButton(parent)
    , m_menu(new QMenu(this))
{
    m_menu->setStyleSheet(SettingsStyle::menuStyleSheet());
    setMenu(m_menu);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(faceHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SelectorButton::setEntries(const QList<Entry>& entries)
{
    // Equal lists return early, so repeated syncs leave the menu and its actions untouched.
    if (entries == m_entries)
        return;
    m_entries = entries;
    m_menu->clear();
    for (const Entry& entry : entries) {
        // Entries show service names, which may hold an "&".
        QAction* action = m_menu->addAction(MenuText::literal(entry.text));
        action->setData(entry.key);
        const QString key = entry.key;
        // The key is copied into the lambda, so the signal carries the entry's key even after
        // m_entries is replaced.
        connect(action, &QAction::triggered, this, [this, key] { Q_EMIT entryChosen(key); });
    }
    // Re-resolving the stored key lets a key set before its entry existed show that entry's text
    // once it arrives.
    setCurrentKey(m_currentKey, m_fallback);
}

void SelectorButton::setCurrentKey(const QString& key, const QString& fallback)
{
    m_currentKey = key;
    m_fallback = fallback;
    QString title = fallback;
    for (const Entry& entry : std::as_const(m_entries)) {
        if (entry.key == key) {
            title = entry.text;
            break;
        }
    }
    // Geometry and repaint are requested only when the title text changes; a new key with the same
    // text costs nothing.
    if (title != m_title) {
        m_title = title;
        setAccessibleName(title);
        updateGeometry();
        update();
    }
}

QFont SelectorButton::tagFont() const
{
    // Applying caption twice shrinks the font to about 72 % (0.85 × 0.85) of the button font.
    QFont font = SettingsStyle::caption(SettingsStyle::caption(this->font()));
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

QSize SelectorButton::sizeHint() const
{
    // Width is 14 + title (capped at 260) + 10 + tag + 14, but never under 150; e.g. a 100-point
    // title with a 50-point tag asks for 188.
    const int titleWidth = qMin(fontMetrics().horizontalAdvance(m_title), 260);
    const int tagWidth = QFontMetrics(tagFont()).horizontalAdvance(selectTag());
    return QSize(qMax(150, 2 * horizontalPadding + titleWidth + tagGap + tagWidth), faceHeight);
}

QSize SelectorButton::minimumSizeHint() const
{
    const int tagWidth = QFontMetrics(tagFont()).horizontalAdvance(selectTag());
    // The minimum keeps 40 points for the title, which paintEvent elides to whatever width
    // remains.
    return QSize(2 * horizontalPadding + 40 + tagGap + tagWidth, faceHeight);
}

void SelectorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = SettingsStyle::fieldFill();
    // Hover and press lighten the field fill; focus swaps the outline for the accent colour.
    if (isDown() || underMouse())
        fill = fill.lighter(160);
    painter.setPen(QPen(hasFocus() ? SettingsStyle::accent() : SettingsStyle::fieldOutline(), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(bounds, 6, 6);

    const QFont tag = tagFont();
    const int tagWidth = QFontMetrics(tag).horizontalAdvance(selectTag());
    const QRect tagRect(width() - horizontalPadding - tagWidth, 0, tagWidth, height());
    painter.setFont(tag);
    painter.setPen(isEnabled() ? SettingsStyle::accent() : SettingsStyle::dimText());
    painter.drawText(tagRect, Qt::AlignVCenter | Qt::AlignRight, selectTag());

    // The title gets what lies left of the tag and its gap, clamped at zero when the button is
    // narrower than the tag.
    const QRect titleRect(horizontalPadding, 0, qMax(0, tagRect.left() - tagGap - horizontalPadding),
                          height());
    painter.setFont(font());
    painter.setPen(isEnabled() ? SettingsStyle::primaryText() : SettingsStyle::dimText());
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(m_title, Qt::ElideRight, titleRect.width()));
}

} // namespace quayline
