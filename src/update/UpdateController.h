#pragma once

#include "net/HttpSession.h"
#include "platform/AppIdentity.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "update/UpdateCheckHistory.h"
#include "update/UpdateCheckSource.h"
#include "update/UpdateInstallSetup.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quayline {

class UpdateChecker;
class UpdateInstaller;
struct UpdateResponse;

// Everything the update flow needs from the outside world, so tests can hand in their own.
struct UpdateControllerDependencies {
    AppIdentity identity;
    EnvironmentSource environment = systemEnvironment();
    Clock clock = systemClock();
    // The base URL of the service that answers update checks, read afresh for each check. It may
    // throw for an unusable address; the check then fails like any other.
    std::function<QUrl()> serviceBaseURL;
    // Times of the last automatic and manual checks.
    std::shared_ptr<UpdateCheckHistory> history;
    HttpTimeouts checkTimeouts{std::chrono::seconds(10), std::chrono::seconds(15)};
    // Downloads end on a stall of 30 s (the request timeout), whatever their total time.
    HttpTimeouts installTimeouts{std::chrono::seconds(30), std::chrono::seconds(120)};
    // Tools, pinned keys, folders, and the start of the install script and the quit that follow a
    // verified update.
    UpdateInstallSetup install;
};

// The update flow: the daily and the manual check with their cooldowns, the messages the user sees,
// and the installation of a newer build. It lives on the GUI thread; each published field announces
// its change with changed() (two also with their own signal).
class UpdateController : public QObject {
    Q_OBJECT
public:
    static constexpr double manualUpdateCooldownSeconds = 3600;
    static constexpr double automaticUpdateIntervalSeconds = 86400;

    explicit UpdateController(UpdateControllerDependencies dependencies, QObject* parent = nullptr);
    ~UpdateController() override;

    // --- Published fields ---------------------------------------------------------------------
    bool isCheckingForUpdates() const { return m_isCheckingForUpdates; }
    bool isInstallingUpdate() const { return m_isInstallingUpdate; }
    const std::optional<QString>& updateMessage() const { return m_updateMessage; }
    const std::optional<QUrl>& updateDownloadURL() const { return m_updateDownloadURL; }
    // The update last found newer, if any.
    const UpdateResponse* pendingUpdate() const { return m_pendingUpdate.get(); }
    // Set once the install script has started and the application quits for it.
    bool isQuittingForInstall() const { return m_isQuittingForInstall; }

    // --- Operations -----------------------------------------------------------------------------
    // Mends what an install interrupted by a crash or a power cut left, where this platform installs
    // in place at all.
    void recoverInterruptedInstall();
    // Checks when the last automatic check is a day old (or there was none), storing the time first
    // so that a failed check also counts.
    QCoro::Task<> checkForUpdatesAutomaticallyIfNeeded();
    // The "Check for Update" button: checks unless inside the one-hour cooldown, which then shows
    // when to try again.
    QCoro::Task<> checkForUpdatesManually();
    bool canCheckForUpdatesManually() const;
    std::optional<QDateTime> manualUpdateCheckAvailableAt() const;

    // --- What the build says about itself -----------------------------------------------------
    // "1.4.2 (37)"; "Dev (local)" in a developer build.
    QString versionDisplay() const;
    // Whether the system's package manager installs this copy's updates (see AppIdentity).
    bool updatesComeFromSystemPackages() const { return m_dependencies.identity.isManagedBySystemPackages; }
    // Where a copy must be installed to update in place, as the update texts name it.
    SystemTools::InstallLocation installLocation() const
    {
        return m_dependencies.install.tools.installLocation;
    }
    // The version and build sent to the update endpoint: "0" and 0 when the build does not say.
    QString currentVersion() const;
    qint64 currentBuild() const;
    // A time of day in the user's short time format, as the update texts show it.
    static QString updateTimeText(const QDateTime& when);

Q_SIGNALS:
    void isCheckingForUpdatesChanged();
    void updateMessageChanged();
    // Any published field changed.
    void changed();
    // The install script has started: nothing else may start from here on, and the application
    // quits right after this.
    void quittingForInstall();

private:
    QCoro::Task<> checkForUpdates(UpdateCheckSource source);
    // True when the install script has been started and the application is quitting.
    QCoro::Task<bool> installUpdate(UpdateResponse update);
    bool canInstallUpdatesInPlace() const;

    template <typename T> void assign(T& field, const T& value, void (UpdateController::*signal)() = nullptr);
    void setIsCheckingForUpdates(bool value);
    void setIsInstallingUpdate(bool value);
    void setUpdateMessage(const std::optional<QString>& value);
    void setUpdateDownloadURL(const std::optional<QUrl>& value);

    UpdateControllerDependencies m_dependencies;
    std::unique_ptr<UpdateChecker> m_checker;
    std::unique_ptr<UpdateInstaller> m_installer;
    std::unique_ptr<UpdateResponse> m_pendingUpdate;
    bool m_isCheckingForUpdates = false;
    bool m_isInstallingUpdate = false;
    std::optional<QString> m_updateMessage;
    std::optional<QUrl> m_updateDownloadURL;
    bool m_isQuittingForInstall = false;
    // Expires first thing in the destructor, so that a resumed coroutine ends at once.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace quayline
