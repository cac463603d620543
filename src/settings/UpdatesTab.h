#pragma once

#include <QWidget>

class AppState;

// The content of the "Updates" tab: installed version, update button and status.
class UpdatesTab : public QWidget {
    Q_OBJECT
public:
    explicit UpdatesTab(AppState& state, QWidget* parent = nullptr);

private:
    AppState& m_state;
};
