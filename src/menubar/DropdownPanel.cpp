#include "menubar/DropdownPanel.h"

#include "menubar/ActivityIndicator.h"
#include "menubar/DropdownColumnHeader.h"
#include "menubar/DropdownEmptyStateView.h"
#include "menubar/DropdownPalette.h"
#include "menubar/DropdownQuoteRow.h"
#include "menubar/DropdownSurface.h"
#include "menubar/DropdownUnavailableRow.h"
#include "menubar/FittedTextLabel.h"
#include "menubar/MenuBarFonts.h"
#include "menubar/WrappedTextLabel.h"
#include "state/AppState.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Room around the surface for its shadow (blur 16, 10 down).
constexpr int shadowSide = 16;
constexpr int shadowTop = 8;
constexpr int shadowBottom = 26;

QString cssColor(const QColor& color)
{
    return u"rgba(%1, %2, %3, %4)"_s.arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

QPushButton* plainButton(const QString& text, const QFont& font, const QMargins& padding, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(font);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(u"QPushButton { color: %1; background: transparent; border: none; text-align: left;"
                          " padding: %2px %3px %4px %5px; }"_s.arg(cssColor(DropdownPalette::primaryText()))
                              .arg(padding.top())
                              .arg(padding.right())
                              .arg(padding.bottom())
                              .arg(padding.left()));
    return button;
}

QWidget* divider(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(20, 0, 20, 0);
    auto* line = new QWidget(holder);
    line->setObjectName(u"divider"_s);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(u"background-color: %1;"_s.arg(cssColor(DropdownPalette::divider())));
    layout->addWidget(line);
    return holder;
}
} // namespace

DropdownPanel::DropdownPanel(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_state(state)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(u"Quayline"_s);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(shadowSide, shadowTop, shadowSide, shadowBottom);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    m_surface = new DropdownSurface(this);
    m_surface->setFixedWidth(panelWidth);
    auto* shadow = new QGraphicsDropShadowEffect(m_surface);
    shadow->setColor(DropdownPalette::shadow());
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 10);
    m_surface->setGraphicsEffect(shadow);
    outer->addWidget(m_surface);

    m_surfaceLayout = new QVBoxLayout(m_surface);
    m_surfaceLayout->setContentsMargins(0, 0, 0, 0);
    m_surfaceLayout->setSpacing(0);

    const QFont buttonFont = MenuBarFonts::panelFont(13, QFont::DemiBold);
    auto* settings = plainButton(tr("Settings..."), buttonFont, QMargins(20, 12, 20, 10), m_surface);
    settings->setObjectName(u"settingsButton"_s);
    connect(settings, &QPushButton::clicked, this, [this] {
        hide();
        Q_EMIT settingsRequested();
    });
    m_surfaceLayout->addWidget(settings);
    m_surfaceLayout->addWidget(divider(m_surface));

    m_body = buildBody();
    m_surfaceLayout->addWidget(m_body);

    m_surfaceLayout->addWidget(divider(m_surface));
    auto* quit = plainButton(tr("Quit"), buttonFont, QMargins(20, 10, 20, 12), m_surface);
    quit->setObjectName(u"quitButton"_s);
    connect(quit, &QPushButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    m_surfaceLayout->addWidget(quit);

    // A refresh changes several fields in a row; the panel is rebuilt once after the last of them.
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(0);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &DropdownPanel::rebuild);
    connect(&m_state, &AppState::changed, this, &DropdownPanel::scheduleRebuild);
}

QString DropdownPanel::emptyStateTitle()
{
    return tr("Loading prices...");
}

std::optional<QString> DropdownPanel::emptyStateDetail(const AppState& state)
{
    if (state.instruments().isEmpty() && state.lastError() && !state.lastError()->isEmpty())
        return state.lastError();
    return std::nullopt;
}

bool DropdownPanel::closedJustNow() const
{
    return m_sinceClosed.isValid() && m_sinceClosed.elapsed() < 300;
}

void DropdownPanel::hideEvent(QHideEvent* event)
{
    m_sinceClosed.start();
    QWidget::hideEvent(event);
}

void DropdownPanel::scheduleRebuild()
{
    m_rebuildTimer.start();
}

void DropdownPanel::rebuild()
{
    m_rebuildTimer.stop();
    QWidget* body = buildBody();
    // replaceWidget() hands back the layout item of the old body, which the caller owns.
    delete m_surfaceLayout->replaceWidget(m_body, body);
    delete m_body;
    m_body = body;
    adjustSize();
}

QWidget* DropdownPanel::buildBody()
{
    auto* body = new QWidget(m_surface);
    body->setObjectName(u"body"_s);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    if (m_state.quotes().isEmpty())
        layout->addWidget(new DropdownEmptyStateView(emptyStateTitle(), emptyStateDetail(m_state),
                                                     m_state.isRefreshing(), body));
    else
        layout->addWidget(buildQuoteTable());

    if (m_state.lastError() && !m_state.lastError()->isEmpty())
        layout->addWidget(buildErrorSection(*m_state.lastError()));
    if (m_state.isInstallingUpdate() || m_state.updateDownloadURL())
        layout->addWidget(buildUpdateSection());
    return body;
}

QWidget* DropdownPanel::buildQuoteTable()
{
    auto* table = new QWidget;
    table->setObjectName(u"quoteTable"_s);
    auto* layout = new QVBoxLayout(table);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(0);
    layout->addWidget(new DropdownColumnHeader(table));
    for (const QuoteSnapshot& quote : m_state.quotes()) {
        auto* row = new DropdownQuoteRow(quote, table);
        const QString id = quote.instrument.id;
        connect(row, &DropdownQuoteRow::clicked, this, [this, id] { m_state.chooseHeadline(id); });
        layout->addWidget(row);
    }
    for (const Instrument& instrument : m_state.unavailableInstruments())
        layout->addWidget(new DropdownUnavailableRow(instrument, table));
    return table;
}

QWidget* DropdownPanel::buildErrorSection(const QString& error)
{
    auto* section = new QWidget;
    section->setObjectName(u"errorSection"_s);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(divider(section));
    auto* text = new WrappedTextLabel(error, MenuBarFonts::panelFont(12, QFont::DemiBold),
                                      DropdownPalette::secondaryText(), 3, section);
    text->setObjectName(u"errorText"_s);
    auto* padded = new QVBoxLayout;
    padded->setContentsMargins(20, 10, 20, 10);
    padded->addWidget(text);
    layout->addLayout(padded);
    return section;
}

QWidget* DropdownPanel::buildUpdateSection()
{
    auto* section = new QWidget;
    section->setObjectName(u"updateSection"_s);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(divider(section));

    if (m_state.isInstallingUpdate()) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(20, 10, 20, 10);
        row->setSpacing(8);
        row->addWidget(new ActivityIndicator(DropdownPalette::secondaryText(), section));
        auto* text =
            new FittedTextLabel(tr("Installing update..."), MenuBarFonts::panelFont(12, QFont::DemiBold),
                                DropdownPalette::secondaryText(), section);
        text->setObjectName(u"installingText"_s);
        row->addWidget(text, 1);
        layout->addLayout(row);
    }
    if (const std::optional<QUrl>& url = m_state.updateDownloadURL()) {
        auto* button = plainButton(tr("Download Update"), MenuBarFonts::panelFont(12, QFont::Bold),
                                   QMargins(20, 10, 20, 10), section);
        button->setObjectName(u"downloadUpdateButton"_s);
        const QUrl target = *url;
        connect(button, &QPushButton::clicked, this, [target] { QDesktopServices::openUrl(target); });
        layout->addWidget(button);
    }
    return section;
}

void DropdownPanel::showUnder(const QRect& anchor)
{
    rebuild();
    QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QSize size = sizeHint();
    QPoint position;
    if (anchor.isValid()) {
        position = QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 1 - shadowTop);
        // A panel at the bottom of the screen opens upwards.
        if (position.y() + size.height() > available.bottom())
            position.setY(anchor.top() - size.height() + shadowBottom);
    } else {
        position = QPoint(available.right() - size.width(), available.top());
    }
    position.setX(std::clamp(position.x(), available.left(),
                             std::max(available.left(), available.right() - size.width())));
    move(position);
    show();
    raise();
    activateWindow();
}
