#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace quayline {

class BusyIndicator;
class UpdateController;

// The content of the "Updates" tab: installed version, update button and status. It keeps no state
// of its own and redraws whenever the update flow changes.
class UpdatesTab : public QWidget {
    Q_OBJECT
public:
    explicit UpdatesTab(UpdateController& updates, QWidget* parent = nullptr);

    // "Checking for Update..." during a check, "Check for Update after <time>" inside the manual
    // cooldown, else "Check for Update".
    static QString updateButtonTitle(const UpdateController& updates);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void checkForUpdate();
    void openDownload();

    UpdateController& m_updates;
    QLabel* m_versionValue = nullptr;
    QPushButton* m_updateButton = nullptr;
    QWidget* m_progress = nullptr;
    BusyIndicator* m_busyIndicator = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_downloadButton = nullptr;
};

} // namespace quayline
