#include "settings/UpdatesTab.h"

#include "state/AppState.h"

UpdatesTab::UpdatesTab(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
}
