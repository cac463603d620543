#include "platform/PlatformNotifier.h"

#include <QSystemTrayIcon>
#include <memory>

namespace {
// Notifications as messages of a tray icon of the application's own, on platforms without a
// notification service on the session bus.
class TrayNotifier final : public Notifier {
public:
    void requestAuthorization() override {}
    void post(const QString&, const QString& title, const QString& body) override
    {
        if (!QSystemTrayIcon::supportsMessages())
            return;
        if (!m_icon)
            m_icon = std::make_unique<QSystemTrayIcon>();
        m_icon->showMessage(title, body);
    }

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};
} // namespace

std::shared_ptr<Notifier> createPlatformNotifier()
{
    return std::make_shared<TrayNotifier>();
}
