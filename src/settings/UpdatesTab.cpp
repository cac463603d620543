/*
 * Shows UpdateController's state in a single "Version & Updates" card: the installed version, the
 * check button, background-install progress, a message, a download link and a caption chosen by
 * how the app was installed. sync reads all of it from the controller and runs at construction, on
 * every changed signal, on every show and right after a manual check starts. The tab's only two
 * actions are starting a manual check and opening the download URL with QDesktopServices.
 */
#include "settings/UpdatesTab.h"

#include "settings/BusyIndicator.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsStyle.h"
#include "update/UpdateController.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quayline {

UpdatesTab::UpdatesTab(UpdateController& updates, QWidget* parent)
    : QWidget(parent)
    , m_updates(updates)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsCard(tr("Version & Updates"), this);
    card->setObjectName(u"versionAndUpdatesCard"_s);
    layout->addWidget(card);
    // The stretch below keeps the card at the top when the tab is taller than it.
    layout->addStretch(1);

    auto* versionTitle = new QLabel(tr("Installed Version"), card);
    m_versionValue = new QLabel(card);
    m_versionValue->setObjectName(u"installedVersion"_s);
    // The version can be selected with the mouse, so it can be copied.
    m_versionValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_versionValue->setFont(SettingsStyle::semibold(m_versionValue->font()));
    card->body()->addLayout(SettingsStyle::makeRow(versionTitle, m_versionValue));

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    m_updateButton = new QPushButton(card);
    m_updateButton->setStyleSheet(SettingsStyle::buttonStyleSheet());
    m_updateButton->setObjectName(u"updateButton"_s);
    buttonRow->addWidget(m_updateButton);
    // Holds the busy indicator and its caption; sync shows it only while an update is installing.
    m_progress = new QWidget(card);
    m_progress->setObjectName(u"installProgress"_s);
    auto* progressLayout = new QHBoxLayout(m_progress);
    progressLayout->setContentsMargins(8, 0, 0, 0);
    m_busyIndicator = new BusyIndicator(m_progress);
    progressLayout->addWidget(m_busyIndicator);
    auto* installing = SettingsStyle::makeCaption(tr("Installing in the background..."), m_progress);
    // One line beside the button: the row gives it the room it needs.
    installing->setWordWrap(false);
    progressLayout->addWidget(installing);
    buttonRow->addWidget(m_progress);
    buttonRow->addStretch(1);
    card->body()->addLayout(buttonRow);

    m_message = SettingsStyle::makeCaption(QString(), card);
    m_message->setObjectName(u"updateMessage"_s);
    card->body()->addWidget(m_message);

    m_downloadButton = new QPushButton(tr("Download Update"), card);
    m_downloadButton->setObjectName(u"downloadUpdate"_s);
    m_downloadButton->setFlat(true);
    m_downloadButton->setCursor(Qt::PointingHandCursor);
    const QColor link = SettingsStyle::accent();
    // The link colour is built from the accent's red, green and blue, dropping alpha; with no
    // border or padding and left-aligned text, the flat button reads as a text link, underlined on
    // hover.
    m_downloadButton->setStyleSheet(
        u"QPushButton { color: rgb(%1, %2, %3); border: none; padding: 0px;"
        " text-align: left; } QPushButton:hover { text-decoration: underline; }"_s.arg(link.red())
            .arg(link.green())
            .arg(link.blue()));
    card->body()->addWidget(m_downloadButton, 0, Qt::AlignLeft);

    const QString caption =
        m_updates.updatesComeFromSystemPackages()
            ? tr("Quayline was installed by your system’s package manager, which installs its updates. "
                 "Checking here tells you when a newer version exists.")
        : m_updates.installLocation() == SystemTools::InstallLocation::OptOrHomeApplications
            ? tr("Automatic update checks run once per day. When Quayline is installed under /opt/ or "
                 "~/Applications/, updates install in the background and relaunch the app.")
            : tr("Automatic update checks run once per day. When Quayline is installed in Applications, "
                 "updates install in the background and relaunch the app.");
    card->body()->addWidget(SettingsStyle::makeCaption(caption, card));

    connect(m_updateButton, &QPushButton::clicked, this, &UpdatesTab::checkForUpdate);
    connect(m_downloadButton, &QPushButton::clicked, this, &UpdatesTab::openDownload);
    connect(&m_updates, &UpdateController::changed, this, &UpdatesTab::sync);
    sync();
}

// Takes the controller as an argument instead of reading m_updates. A running check wins over the
// cooldown, and the cooldown over the plain title.
QString UpdatesTab::updateButtonTitle(const UpdateController& updates)
{
    if (updates.isCheckingForUpdates())
        return tr("Checking for Update...");
    // While a time is reported for the next manual check, the title names it, formatted by
    // updateTimeText.
    if (const std::optional<QDateTime> available = updates.manualUpdateCheckAvailableAt())
        return tr("Check for Update after %1").arg(UpdateController::updateTimeText(*available));
    return tr("Check for Update");
}

void UpdatesTab::showEvent(QShowEvent* event)
{
    // The cooldown does not tick on its own; showing the tab redraws it.
    sync();
    QWidget::showEvent(event);
}

void UpdatesTab::sync()
{
    m_versionValue->setText(m_updates.versionDisplay());
    m_updateButton->setText(updateButtonTitle(m_updates));
    // Clickable only when no check or install is running and the controller allows manual checks.
    m_updateButton->setEnabled(!m_updates.isCheckingForUpdates() && !m_updates.isInstallingUpdate() &&
                               m_updates.canCheckForUpdatesManually());
    m_progress->setVisible(m_updates.isInstallingUpdate());
    const std::optional<QString>& message = m_updates.updateMessage();
    m_message->setText(message.value_or(QString()));
    // The label is hidden when there is no message; a message that is present but empty still
    // shows it.
    m_message->setVisible(message.has_value());
    // The link appears only while the controller has a download URL.
    m_downloadButton->setVisible(m_updates.updateDownloadURL().has_value());
}

void UpdatesTab::checkForUpdate()
{
    // Runs on its own; the tab follows its progress through the update flow's signals.
    m_updates.checkForUpdatesManually();
    // Redraws at once instead of waiting for the controller's changed signal.
    sync();
}

void UpdatesTab::openDownload()
{
    // Without a download URL the click does nothing.
    if (const std::optional<QUrl>& url = m_updates.updateDownloadURL())
        QDesktopServices::openUrl(*url);
}

} // namespace quayline
