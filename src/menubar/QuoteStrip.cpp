#include "menubar/QuoteStrip.h"

#include "menubar/DropdownPalette.h"
#include "menubar/MenuBarLabel.h"
#include "platform/ui/WindowSystem.h"
#include "state/AppSettingsStore.h"
#include "state/AppState.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <QWindow>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
constexpr double cornerRadius = 5;
constexpr int screenMargin = 8;

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(u"wayland"_s);
}

Qt::WindowFlags stripFlags()
{
    const Qt::WindowFlags flags =
        Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    // On Wayland the compositor places a plain window; a tool window would need a parent.
    return onWayland() ? (Qt::Window | flags) : (Qt::Tool | flags);
}
} // namespace

QuoteStrip::QuoteStrip(AppState& state, QWidget* parent)
    : QWidget(parent, stripFlags())
    , m_state(state)
    , m_label(std::make_unique<MenuBarLabel>(state))
{
    setObjectName(u"quoteStrip"_s);
    setWindowTitle(tr("Quayline quotes"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // Rounded corners need a compositor; without one the strip is a plain rectangle.
    m_translucent = WindowSystem::composites();
    setAttribute(Qt::WA_TranslucentBackground, m_translucent);
    // Without a compositor paintEvent() covers every pixel, so nothing needs filling before it.
    setAttribute(Qt::WA_OpaquePaintEvent, !m_translucent);
    setCursor(Qt::PointingHandCursor);
    m_label->setLabelColor(labelColor());
    // Nothing is drawn while the strip is hidden; setVisible() starts and stops the drawing.
    m_label->setDrawsImage(false);
    connect(m_label.get(), &MenuBarLabel::updated, this, &QuoteStrip::followLabel);
}

QuoteStrip::~QuoteStrip() = default;

bool QuoteStrip::shownByDefault(bool trayAvailable, bool statusNotifierHostAvailable)
{
    return !trayAvailable && !statusNotifierHostAvailable;
}

QColor QuoteStrip::backgroundColor()
{
    QColor colour = DropdownPalette::background();
    colour.setAlphaF(1);
    return colour;
}

QColor QuoteStrip::labelColor()
{
    return DropdownPalette::quoteText();
}

QPoint QuoteStrip::labelOrigin() const
{
    return QPoint(horizontalPadding, (height() - m_label->imageSize().height()) / 2);
}

void QuoteStrip::setVisible(bool visible)
{
    // Sized to the label before it is mapped, so that it never shows at a stale size.
    if (visible)
        prepareLabel();
    QWidget::setVisible(visible);
    if (!visible)
        m_label->setDrawsImage(false);
}

void QuoteStrip::prepareLabel()
{
    if (m_label->drawsImage())
        return;
    m_label->setDrawsImage(true);
    followLabel();
}

void QuoteStrip::followLabel()
{
    // A hidden strip follows the label when it is shown again.
    if (!m_label->drawsImage())
        return;
    QSize logical = m_label->imageSize();
    if (logical.isEmpty())
        logical = QSize(40, 18);
    const QSize wanted(logical.width() + 2 * horizontalPadding,
                       std::max(logical.height(), 18) + 2 * verticalPadding);
    if (size() != wanted) {
        const QRect before = geometry();
        setFixedSize(wanted);
        // A strip against the right edge of the screen grows and shrinks to the left, and none
        // grows off the screen.
        if (isVisible() && screen()) {
            const QRect available = screen()->availableGeometry();
            QPoint position = before.topLeft();
            if (before.right() >= available.right())
                position.setX(available.right() + 1 - wanted.width());
            position.setX(std::clamp(position.x(), available.left(),
                                     std::max(available.left(), available.right() + 1 - wanted.width())));
            move(position);
        }
        update();
    } else {
        // The label lies inside the padding, which never changes: a frame of the ticker repaints the
        // label's area alone.
        update(rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding));
    }
    // Every frame of the ticker comes here; the text changes far less often.
    if (m_label->accessibleText() != accessibleName()) {
        setAccessibleName(m_label->accessibleText());
        setToolTip(m_label->accessibleText());
    }
}

void QuoteStrip::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Between the rounded corners the background is a plain rectangle, and that is all a frame of
    // the ticker repaints.
    const int corner = int(std::ceil(cornerRadius));
    if (!m_translucent || rect().adjusted(corner, 0, -corner, 0).contains(event->rect())) {
        painter.fillRect(event->rect(), backgroundColor());
    } else {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(backgroundColor());
        painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    }
    m_label->paint(painter, labelOrigin());
}

bool QuoteStrip::event(QEvent* event)
{
    // The label is drawn at the pixel ratio of the screen the strip is on.
    if (event->type() == QEvent::ScreenChangeInternal)
        m_label->setDevicePixelRatio(devicePixelRatioF());
    return QWidget::event(event);
}

void QuoteStrip::showEvent(QShowEvent* event)
{
    m_label->setDevicePixelRatio(devicePixelRatioF());
    QWidget::showEvent(event);
}

void QuoteStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        Q_EMIT menuRequested(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_pressedAt = event->globalPosition().toPoint();
    m_pressedWindowPosition = pos();
    m_dragging = false;
}

void QuoteStrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint moved = event->globalPosition().toPoint() - *m_pressedAt;
    if (!m_dragging && moved.manhattanLength() < QGuiApplication::styleHints()->startDragDistance())
        return;
    if (!m_dragging && onWayland()) {
        // Only the compositor can move a Wayland window.
        m_pressedAt.reset();
        if (windowHandle())
            windowHandle()->startSystemMove();
        return;
    }
    m_dragging = true;
    move(m_pressedWindowPosition + moved);
}

void QuoteStrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressedAt)
        return;
    m_pressedAt.reset();
    if (!m_dragging) {
        Q_EMIT clicked(QRect(mapToGlobal(QPoint(0, 0)), size()));
        return;
    }
    m_dragging = false;
    if (const QScreen* target = screen())
        move(snapped(pos(), size(), target->availableGeometry()));
    rememberPosition();
}

QPoint QuoteStrip::snapped(const QPoint& position, const QSize& size, const QRect& available)
{
    const int right = available.right() + 1 - size.width();
    const int bottom = available.bottom() + 1 - size.height();
    int x = std::clamp(position.x(), available.left(), std::max(available.left(), right));
    int y = std::clamp(position.y(), available.top(), std::max(available.top(), bottom));
    if (x - available.left() < snapDistance)
        x = available.left();
    else if (right - x < snapDistance)
        x = right;
    if (y - available.top() < snapDistance)
        y = available.top();
    else if (bottom - y < snapDistance)
        y = bottom;
    return QPoint(x, y);
}

void QuoteStrip::rememberPosition()
{
    const QScreen* current = screen();
    if (!current)
        return;
    const QString prefix = current->name() + u'\t';
    QStringList entries = m_state.store().textList(Preference::QuoteStripPositions);
    entries.removeIf([&](const QString& entry) { return entry.startsWith(prefix); });
    entries.append(prefix + QString::number(x()) + u'\t' + QString::number(y()));
    m_state.store().setTextList(Preference::QuoteStripPositions, entries);
    m_state.store().sync();
}

std::optional<QPoint> QuoteStrip::storedPosition(const QScreen* target) const
{
    if (!target)
        return std::nullopt;
    const QString prefix = target->name() + u'\t';
    for (const QString& entry : m_state.store().textList(Preference::QuoteStripPositions)) {
        if (!entry.startsWith(prefix))
            continue;
        const QStringList parts = entry.mid(prefix.size()).split(u'\t');
        bool xOk = false;
        bool yOk = false;
        const QPoint point(parts.value(0).toInt(&xOk), parts.value(1).toInt(&yOk));
        if (parts.size() == 2 && xOk && yOk)
            return point;
    }
    return std::nullopt;
}

void QuoteStrip::restorePosition()
{
    // The place depends on the strip's size.
    prepareLabel();
    const QScreen* target = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!target)
        return;
    const QRect available = target->availableGeometry();
    const QPoint fallback(available.right() + 1 - width() - screenMargin, available.top() + screenMargin);
    // A stored place that no longer fits (another resolution) is pulled back inside the screen.
    move(snapped(storedPosition(target).value_or(fallback), size(), available));
    WindowSystem::keepOnEveryWorkspace(this);
}

} // namespace quayline
