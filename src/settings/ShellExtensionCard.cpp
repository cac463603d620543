/*
 * Supplies the shell access that talks to the running desktop and the card that drives it.
 * platform() wraps the query, enable and disable calls for the shell extension, passing each the
 * XDG_CURRENT_DESKTOP value read at call time. The card starts hidden and asks for the extension's
 * state; showState reveals it unless the state is None and sets the switch without emitting
 * toggled. A user toggle locks the switch and sets m_changing until the shell answers; the answer
 * unlocks it, shows the error caption if the change failed, and queries the state again.
 */
#include "settings/ShellExtensionCard.h"

#include "settings/SettingsStyle.h"
#include "settings/ToggleSwitch.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quayline {

ShellExtensionAccess ShellExtensionAccess::platform()
{
    return {
        [](QObject* context, std::function<void(ShellExtensionState)> done) {
            queryShellExtension(context, qEnvironmentVariable("XDG_CURRENT_DESKTOP"), std::move(done));
        },
        [](QObject* context, bool enable, std::function<void(bool)> done) {
            const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
            if (enable)
                enableShellExtension(context, desktop, std::move(done));
            else
                disableShellExtension(context, desktop, std::move(done));
        },
    };
}

ShellExtensionCard::ShellExtensionCard(ShellExtensionAccess access, QWidget* parent)
    : SettingsCard(QString(), parent)
    , m_access(std::move(access))
{
    setObjectName(u"shellExtensionCard"_s);
    const QString title = tr("Show in the GNOME top bar");
    auto* switchTitle = new QLabel(title, this);
    switchTitle->setFont(SettingsStyle::semibold(switchTitle->font()));
    m_switch = new ToggleSwitch(this);
    m_switch->setObjectName(u"shellExtensionSwitch"_s);
    m_switch->setAccessibleName(title);
    body()->addLayout(SettingsStyle::makeRow(switchTitle, m_switch));
    body()->addWidget(SettingsStyle::makeCaption(
        tr("The Quayline extension shows the headline and the ticker in GNOME's top bar."), this));
    m_error = SettingsStyle::makeCaption(tr("GNOME Shell did not make the change."), this);
    m_error->setObjectName(u"shellExtensionError"_s);
    m_error->hide();
    body()->addWidget(m_error);

    connect(m_switch, &ToggleSwitch::toggled, this, [this](bool on) {
        // Set before the request, so a sync triggered by showing the view while it is pending does
        // not put back the state from before the change.
        m_changing = true;
        // Disabled so a second toggle cannot start while the first is pending; ToggleSwitch draws
        // its knob dimmed meanwhile.
        m_switch->setEnabled(false);
        m_error->hide();
        m_access.setEnabled(this, on, [this](bool changed) {
            m_changing = false;
            m_switch->setEnabled(true);
            m_error->setVisible(!changed);
            // The shell's answer decides what the switch shows, also after a failed change.
            sync();
        });
    });
    // Hidden until the shell reports the extension as installed.
    setVisible(false);
    // The card stays hidden until the answer to this query reports an installed extension.
    sync();
}

void ShellExtensionCard::sync()
{
    // While a change is pending the query is skipped; the change's completion handler calls sync
    // itself.
    if (m_changing)
        return;
    m_access.query(this, [this](ShellExtensionState state) { showState(state); });
}

void ShellExtensionCard::showState(ShellExtensionState state)
{
    setVisible(state != ShellExtensionState::None);
    // Blocks toggled, so setting the switch to the shell's answer does not send another enable or
    // disable request.
    const QSignalBlocker blocker(m_switch);
    m_switch->setChecked(state == ShellExtensionState::Enabled);
}

} // namespace quayline
