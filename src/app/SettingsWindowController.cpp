/*
 * Builds the settings window on the first show(), holding a SettingsView of the shared AppState,
 * at the fixed size, centred once on the primary screen's available area. Later calls reuse the
 * same widget and only restore, raise and activate it. The window has no parent, so the destructor
 * deletes it itself.
 */
#include "app/SettingsWindowController.h"

#include "settings/SettingsView.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quayline {

SettingsWindowController::SettingsWindowController(AppState& state, QObject* parent)
    : QObject(parent)
    , m_state(state)
{
}

SettingsWindowController::~SettingsWindowController()
{
    // QPointer turns null if the widget was destroyed elsewhere; deleting null then does nothing,
    // and show() would build a new window.
    delete m_window;
}

void SettingsWindowController::show()
{
    if (!m_window) {
        m_window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                            Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
        m_window->setObjectName(u"settingsWindow"_s);
        m_window->setWindowTitle(QCoreApplication::translate("quayline::SettingsView", "Quayline Settings"));
        auto* layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SettingsView(m_state, m_window));
        m_window->setFixedSize(windowWidth, windowHeight);
        // E.g. an available area of 1920 x 1040 at the origin has centre (959, 519), so the 720 x
        // 620 frame moves to (600, 210).
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), m_window->size());
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    // A minimized window is brought back rather than left in the taskbar.
    m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace quayline
