/*
 * Mirrors the platform's start-at-login record in a switch. The card owns its LoginItem, hides
 * itself when the platform does not support it, and reads isEnabled into the switch at
 * construction and on every show. A user toggle writes the new value at once and then reads the
 * record back, so the switch shows what was actually stored.
 */
#include "settings/StartAtLoginCard.h"

#include "platform/DesktopIntegration.h"
#include "platform/LoginItem.h"
#include "settings/SettingsStyle.h"
#include "settings/ToggleSwitch.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quayline {

StartAtLoginCard::StartAtLoginCard(std::unique_ptr<LoginItem> loginItem, QWidget* parent)
    : SettingsCard(QString(), parent)
    , m_loginItem(std::move(loginItem))
{
    setObjectName(u"startAtLoginCard"_s);
    const QString title = tr("Start Quayline when you log in");
    auto* switchTitle = new QLabel(title, this);
    switchTitle->setFont(SettingsStyle::semibold(switchTitle->font()));
    m_switch = new ToggleSwitch(this);
    m_switch->setObjectName(u"startAtLoginSwitch"_s);
    m_switch->setAccessibleName(title);
    body()->addLayout(SettingsStyle::makeRow(switchTitle, m_switch));
    body()->addWidget(SettingsStyle::makeCaption(
        statusItemInPanel() ? tr("Quayline opens in the panel each time you log in to this computer.")
                            : tr("Quayline opens in the menu bar each time you log in to this computer."),
        this));

    connect(m_switch, &ToggleSwitch::toggled, this, [this](bool on) {
        // The write's outcome is not checked here; the sync that follows reads the record back
        // instead.
        m_loginItem->setEnabled(on);
        // A failed change shows as the switch going back.
        sync();
    });
    setVisible(m_loginItem->isSupported());
    sync();
}

// Defined here, where LoginItem is a complete type, so the unique_ptr can delete it; the header
// only forward-declares the class.
StartAtLoginCard::~StartAtLoginCard() = default;

void StartAtLoginCard::sync()
{
    // Blocks toggled, so reading the record into the switch does not write it back through
    // setEnabled.
    const QSignalBlocker blocker(m_switch);
    m_switch->setChecked(m_loginItem->isEnabled());
}

void StartAtLoginCard::showEvent(QShowEvent* event)
{
    sync();
    SettingsCard::showEvent(event);
}

} // namespace quayline
