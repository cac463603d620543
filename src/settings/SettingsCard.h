#pragma once

#include "settings/RoundedPanel.h"

class QLabel;
class QVBoxLayout;

namespace quayline {

// A card of the settings window: an optional title above the content, on the card background with
// a rounded outline.
class SettingsCard : public RoundedPanel {
    Q_OBJECT
public:
    explicit SettingsCard(const QString& title = QString(), QWidget* parent = nullptr);

    // Where the card's content goes, 14 points apart.
    QVBoxLayout* body() const { return m_body; }

private:
    QVBoxLayout* m_body = nullptr;
};

} // namespace quayline
