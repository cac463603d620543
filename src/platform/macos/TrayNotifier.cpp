/*
 * Posts notifications as balloon messages of a single tray icon, created on the first post the
 * platform can show; the identifier is ignored.
 */
#include "platform/PlatformNotifier.h"

#include <QSystemTrayIcon>

namespace {
// Notifications as balloon messages of the application's tray icon.
class TrayNotifier final : public Notifier {
public:
    void requestAuthorization() override {}
    void post(const QString&, const QString& title, const QString& body) override
    {
        const auto icons = QSystemTrayIcon::supportsMessages();
        // Without message support the post is dropped silently and no icon is created.
        if (!icons)
            return;
        if (!m_icon)
            m_icon = new QSystemTrayIcon();
        m_icon->showMessage(title, body);
    }

private:
    QSystemTrayIcon* m_icon = nullptr;
};
} // namespace

std::shared_ptr<Notifier> createPlatformNotifier()
{
    return std::make_shared<TrayNotifier>();
}
