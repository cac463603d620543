#pragma once

#include <QWidget>

class AppState;

// The content of the settings window: header with the wordmark and tabs, and the selected tab.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(AppState& state, QWidget* parent = nullptr);

private:
    AppState& m_state;
};
