#include "settings/SettingsView.h"

#include "state/AppState.h"

SettingsView::SettingsView(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
}
