#include "platform/PlatformNotifier.h"

#include <QSystemTrayIcon>
#include <memory>

namespace quayline {

namespace {
// Notifications as messages of a tray icon of the application's own, on platforms without a
// notification service on the session bus. A click on the message is a click on the latest one.
class TrayNotifier final : public Notifier {
public:
    void requestAuthorization() override {}
    void post(const QString& identifier, const QString& title, const QString& body) override
    {
        if (!QSystemTrayIcon::supportsMessages())
            return;
        if (!m_icon) {
            m_icon = std::make_unique<QSystemTrayIcon>();
            QObject::connect(m_icon.get(), &QSystemTrayIcon::messageClicked, this,
                             [this] { Q_EMIT activated(m_lastIdentifier); });
        }
        m_lastIdentifier = identifier;
        m_icon->showMessage(title, body);
    }

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QString m_lastIdentifier;
};
} // namespace

// The tray shows its messages with the tray icon.
std::shared_ptr<Notifier> createPlatformNotifier(const NotificationIcon&)
{
    return std::make_shared<TrayNotifier>();
}

} // namespace quayline
