#pragma once

#include "platform/ui/StatusItem.h"

#include <QSystemTrayIcon>

namespace quayline {

// A status item over QSystemTrayIcon.
class TrayStatusItem final : public StatusItem {
    Q_OBJECT
public:
    enum class Presentation {
        // The label image, at its own width.
        LabelImage,
        // The application icon; the label's text is the tooltip. For panels that draw every tray
        // icon square, where a wide image would be squeezed.
        ApplicationIcon,
    };

    TrayStatusItem(Presentation presentation, const QIcon& applicationIcon);

    bool showsLabelImage() const override { return m_presentation == Presentation::LabelImage; }
    void setLabel(const QImage& image, const QString& accessibleText) override;
    void setMenu(QMenu* menu) override;
    void show() override;
    bool isAvailable() const override;
    QRect geometry() const override;

private:
    Presentation m_presentation;
    QSystemTrayIcon m_tray;
};

} // namespace quayline
