#pragma once

#include <QWidget>

class AppState;
class BusyIndicator;
class QLabel;
class QPushButton;

// The content of the "Updates" tab: installed version, update button and status. It keeps no state
// of its own and redraws whenever AppState changes.
class UpdatesTab : public QWidget {
    Q_OBJECT
public:
    explicit UpdatesTab(AppState& state, QWidget* parent = nullptr);

    // "Checking for Update..." during a check, "Check for Update after <time>" inside the manual
    // cooldown, else "Check for Update".
    static QString updateButtonTitle(const AppState& state);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void checkForUpdate();
    void openDownload();

    AppState& m_state;
    QLabel* m_versionValue = nullptr;
    QPushButton* m_updateButton = nullptr;
    QWidget* m_progress = nullptr;
    BusyIndicator* m_busyIndicator = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_downloadButton = nullptr;
};
