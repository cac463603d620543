/*
 * Runs update checks and in-place installs for the interface. checkForUpdates fetches the newest
 * build, compares it with the running one and hands a newer one to installUpdate. installUpdate
 * either only tells the user where to get the update, or has the installer write the script,
 * starts it detached and quits the application. Observable fields change through assign(). Each
 * coroutine keeps a weak copy of m_lifetime and ends after an await once the controller is gone;
 * m_isQuittingForInstall stops new checks once the script has started.
 */
#include "update/UpdateController.h"

#include "net/AppError.h"
#include "platform/BundleLayout.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInstallError.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateLog.h"
#include "update/UpdateResponse.h"
#include "update/VersionOrder.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <utility>

using namespace Qt::StringLiterals;

namespace quayline {

UpdateController::UpdateController(UpdateControllerDependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_checker(std::make_unique<UpdateChecker>(m_dependencies.checkTimeouts))
    , m_installer(std::make_unique<UpdateInstaller>(m_dependencies.install, m_dependencies.installTimeouts))
{
}

UpdateController::~UpdateController()
{
    // Coroutines that resume from here on find the lifetime handle expired and end at once.
    m_lifetime.reset();
    m_checker.reset();
    m_installer.reset();
}

// --- Field setters -------------------------------------------------------------------------------

template <typename T>
void UpdateController::assign(T& field, const T& value, void (UpdateController::*signal)())
{
    // An equal value emits nothing, so repeating a message stays silent. The field's own signal
    // fires first when one is given, then changed(); the installing and download-URL fields pass
    // none and emit only changed().
    if (field == value)
        return;
    field = value;
    if (signal)
        Q_EMIT(this->*signal)();
    Q_EMIT changed();
}

void UpdateController::setIsCheckingForUpdates(bool value)
{
    assign(m_isCheckingForUpdates, value, &UpdateController::isCheckingForUpdatesChanged);
}
void UpdateController::setIsInstallingUpdate(bool value)
{
    assign(m_isInstallingUpdate, value);
}
void UpdateController::setUpdateMessage(const std::optional<QString>& value)
{
    assign(m_updateMessage, value, &UpdateController::updateMessageChanged);
}
void UpdateController::setUpdateDownloadURL(const std::optional<QUrl>& value)
{
    assign(m_updateDownloadURL, value);
}

// --- Checks --------------------------------------------------------------------------------------

void UpdateController::recoverInterruptedInstall()
{
    // Skipped when the tools list no install roots.
    if (!m_dependencies.install.tools.installRoots.isEmpty())
        UpdateInstaller::recoverInterruptedInstall(m_dependencies.identity.bundlePath,
                                                   m_dependencies.install.temporaryDirectory);
}

QCoro::Task<> UpdateController::checkForUpdatesAutomaticallyIfNeeded()
{
    if (m_isQuittingForInstall)
        co_return;
    const QDateTime now = m_dependencies.clock();
    // With a one-day interval, a check recorded yesterday at 09:00 and a current time of 08:59
    // give 86,340,000 ms. That is short of 86,400,000, so nothing runs until 09:00.
    const std::optional<QDateTime> last = m_dependencies.history->lastAutomaticCheckAt();
    // A stored time in the future (the clock was set back) also waits a day from that time.
    if (last && last->msecsTo(now) < static_cast<qint64>(automaticUpdateIntervalSeconds * 1000))
        co_return;
    // Stored before asking, so that a failed or unreachable check also counts as the day's check.
    m_dependencies.history->recordAutomaticCheck(now);
    co_await checkForUpdates(UpdateCheckSource::Automatic);
}

QCoro::Task<> UpdateController::checkForUpdatesManually()
{
    if (m_isQuittingForInstall)
        co_return;
    // During the cooldown no check runs; the user is only told the time of day when the next one
    // is allowed.
    if (canCheckForUpdatesManually()) {
        setUpdateMessage(tr("Checking for an update..."));
        // The cooldown starts when the check starts, whatever its outcome.
        m_dependencies.history->recordManualCheck(m_dependencies.clock());
        co_await checkForUpdates(UpdateCheckSource::Manual);
        co_return;
    }
    if (const std::optional<QDateTime> available = manualUpdateCheckAvailableAt())
        setUpdateMessage(tr("Try again after %1.").arg(updateTimeText(*available)));
}

QCoro::Task<> UpdateController::checkForUpdates(UpdateCheckSource source)
{
    if (m_isQuittingForInstall)
        co_return;
    // Taken before the first await; each await is followed by an expiry test, so a destroyed
    // controller is never touched.
    const std::weak_ptr<int> alive = m_lifetime;
    setIsCheckingForUpdates(true);
    const QString version = currentVersion();
    const qint64 build = currentBuild();

    std::optional<UpdateResponse> response;
    QString failure;
    bool nothingPublished = false;
    // A DecodingError keeps its detail for the log; any other exception is described by
    // errorDescription.
    try {
        response = co_await m_checker->fetchUpdate(m_dependencies.serviceBaseURL(), version, build);
        nothingPublished = !response;
    } catch (const DecodingError& error) {
        failure = error.description() + u" ("_s + error.detail() + u')';
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (alive.expired())
        co_return;

    // Reaching this point means the fetch threw. An automatic check fails silently: nothing is
    // logged and the message is unchanged; only the checking flag drops.
    if (!response && !nothingPublished) {
        if (source == UpdateCheckSource::Manual) {
            qCWarning(lcUpdate).noquote() << u"Quayline update check failed: %1"_s.arg(failure);
            setUpdateMessage(tr("Couldn’t check for updates right now. Try again later."));
        }
        setIsCheckingForUpdates(false);
        co_return;
    }

    // With no build published at all, the running one is the newest.
    if (nothingPublished ||
        !VersionOrder::isNewer(response->latestBuild, response->latestVersion, build, version)) {
        // Only a manual check clears the pending update and link and says up to date; an automatic
        // one leaves them as they were.
        if (source == UpdateCheckSource::Manual) {
            m_pendingUpdate.reset();
            setUpdateDownloadURL(std::nullopt);
            setUpdateMessage(tr("You’re up to date."));
        }
        setIsCheckingForUpdates(false);
        co_return;
    }

    // The link is cleared because installUpdate sets it again only on the paths where it offers a
    // download.
    m_pendingUpdate = std::make_unique<UpdateResponse>(*response);
    setUpdateDownloadURL(std::nullopt);
    setUpdateMessage(tr("Update %1 found. Installing in the background...").arg(response->latestVersion));
    // installUpdate gives true only after startDetached has succeeded.
    const bool quitting = co_await installUpdate(*response);
    // The check stays under way while the application quits for the install script.
    if (alive.expired() || quitting)
        co_return;
    setIsCheckingForUpdates(false);
}

// --- Installation --------------------------------------------------------------------------------

QCoro::Task<bool> UpdateController::installUpdate(UpdateResponse update)
{
    const std::weak_ptr<int> alive = m_lifetime;
    const QString readyMessage =
        tr("Update %1 is ready. Use Download Update to install it.").arg(update.latestVersion);
    // Three early exits, tested in this order, leave the install undone and only inform the user:
    // system packages, a location where in-place install is impossible, then a sandboxed run.
    if (updatesComeFromSystemPackages()) {
        // The package manager replaces this copy; the application only tells that there is more.
        setUpdateMessage(
            tr("Update %1 is available from your system’s package manager.").arg(update.latestVersion));
        co_return false;
    }
    if (!canInstallUpdatesInPlace()) {
        setUpdateDownloadURL(update.downloadUrl);
        // The hint names /opt/ and ~/Applications/ only for that install location; every other
        // location gets the Applications wording.
        setUpdateMessage(
            installLocation() == SystemTools::InstallLocation::OptOrHomeApplications
                ? tr("Update %1 is available. Install Quayline under /opt/ or ~/Applications/ to update "
                     "automatically.")
                      .arg(update.latestVersion)
                : tr("Update %1 is available. Install Quayline in Applications to update automatically.")
                      .arg(update.latestVersion));
        co_return false;
    }
    if (BundleLayout::runsInSandbox(m_dependencies.environment())) {
        setUpdateDownloadURL(update.downloadUrl);
        setUpdateMessage(readyMessage);
        co_return false;
    }

    setIsInstallingUpdate(true);
    setUpdateMessage(tr("Installing update %1 in the background...").arg(update.latestVersion));
    const UpdateInstallSetup& setup = m_dependencies.install;
    const QString bundlePath = m_dependencies.identity.bundlePath;
    const QString bundleIdentifier = m_dependencies.identity.bundleIdentifier.isEmpty()
                                         ? BundleLayout::fallbackBundleIdentifier()
                                         : m_dependencies.identity.bundleIdentifier;
    // Without a processIdentifier function, the script gets 0 as APP_PID.
    const qint64 processIdentifier = setup.processIdentifier ? setup.processIdentifier() : 0;

    std::exception_ptr failure;
    QString scriptPath;
    try {
        scriptPath = co_await m_installer->prepareInstallScript(update, bundlePath, bundleIdentifier,
                                                                processIdentifier);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return false;

    if (!failure) {
        // A missing startDetached counts the same as one that returns false.
        if (setup.startDetached && setup.startDetached(setup.tools.shell, {scriptPath})) {
            // The script takes over once this process has ended; nothing else starts from here on.
            m_isQuittingForInstall = true;
            Q_EMIT quittingForInstall();
            if (setup.quitApplication)
                setup.quitApplication();
            co_return true;
        }
        failure = std::make_exception_ptr(AppError(u"Cannot start "_s + setup.tools.shell));
        // No script will run to clean up, so the folder holding it is removed here.
        QDir(QFileInfo(scriptPath).absolutePath()).removeRecursively();
    }

    // Every failure ends here: the install flag drops, the download link is offered and the cause
    // is logged. The user sees the same ready message as in a sandboxed run.
    setIsInstallingUpdate(false);
    setUpdateDownloadURL(update.downloadUrl);
    qCWarning(lcUpdate).noquote() << u"Quayline update install failed: %1"_s.arg(
        UpdateInstallError::logDescription(failure));
    setUpdateMessage(readyMessage);
    co_return false;
}

bool UpdateController::canInstallUpdatesInPlace() const
{
    // HOME comes from the injected environment; an unset HOME is passed as an empty string.
    return UpdateInstaller::canInstallInPlace(m_dependencies.install.tools,
                                              m_dependencies.identity.bundlePath,
                                              m_dependencies.environment().value(u"HOME"_s));
}

// --- Version and cooldown ------------------------------------------------------------------------

QString UpdateController::currentVersion() const
{
    return m_dependencies.identity.version.value_or(u"0"_s);
}

qint64 UpdateController::currentBuild() const
{
    return VersionOrder::parseBuild(m_dependencies.identity.build.value_or(u"0"_s));
}

QString UpdateController::updateTimeText(const QDateTime& when)
{
    // Only the local time of day is shown, in the locale's short format, with no date.
    return QLocale().toString(when.toLocalTime().time(), QLocale::ShortFormat);
}

bool UpdateController::canCheckForUpdatesManually() const
{
    const std::optional<QDateTime> last = m_dependencies.history->lastManualCheckAt();
    // secsTo truncates to whole seconds. A stored time in the future gives a negative span and
    // keeps manual checks in cooldown.
    return !last || last->secsTo(m_dependencies.clock()) >= manualUpdateCooldownSeconds;
}

std::optional<QDateTime> UpdateController::manualUpdateCheckAvailableAt() const
{
    const std::optional<QDateTime> last = m_dependencies.history->lastManualCheckAt();
    if (!last)
        return std::nullopt;
    // Gives a time only while the cooldown still runs; once it has passed, or with no check
    // recorded, it gives nothing.
    const QDateTime available = last->addSecs(static_cast<qint64>(manualUpdateCooldownSeconds));
    if (available > m_dependencies.clock())
        return available;
    return std::nullopt;
}

QString UpdateController::versionDisplay() const
{
    // For version 1.4 and build 120 this reads "1.4 (120)"; a missing part shows the translated
    // Dev or local.
    return tr("%1 (%2)").arg(m_dependencies.identity.version.value_or(tr("Dev")),
                             m_dependencies.identity.build.value_or(tr("local")));
}

} // namespace quayline
