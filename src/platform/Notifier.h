#pragma once

#include <QObject>
#include <QString>

namespace quayline {

// Shows user notifications. Deciding what to notify is the caller's; this only delivers.
class Notifier : public QObject {
    Q_OBJECT
public:
    ~Notifier() override = default;

    // Asks the platform for permission to show notifications with sound. The answer is not reported;
    // the platform asks the user at most once.
    virtual void requestAuthorization() = 0;
    // Delivers one notification at once, with the default sound. A refused or missing notification
    // service is ignored. The title and body are plain text.
    virtual void post(const QString& identifier, const QString& title, const QString& body) = 0;

Q_SIGNALS:
    // The user clicked the notification posted under `identifier` (its default action).
    void activated(const QString& identifier);
};

} // namespace quayline
