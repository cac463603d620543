#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QRect>
#include <memory>

class QMenu;

namespace quayline {

// The application's one item in the menu bar or panel. What it shows depends on the platform: the
// label image itself where the menu bar keeps an item's width, else the application icon with the
// label's text as its tooltip and, where the panel can show one, as a text label beside the icon.
class StatusItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether setLabel()'s image is shown; when false only its text is used.
    virtual bool showsLabelImage() const = 0;
    virtual void setLabel(const QImage& image, const QString& accessibleText) = 0;
    // Whether setTextLabel() reaches the panel.
    virtual bool showsTextLabel() const { return false; }
    // A short text shown beside the icon, and the longest text it is expected to hold so that the
    // panel can keep a steady width.
    virtual void setTextLabel(const QString& label, const QString& guide)
    {
        Q_UNUSED(label);
        Q_UNUSED(guide);
    }
    // The icon's name in the desktop's icon theme and a folder that holds it in the icon theme layout
    // (<folder>/hicolor/<size>x<size>/apps/<name>.png), for panels that load icons by name only.
    virtual void setIconName(const QString& name, const QString& themeFolder)
    {
        Q_UNUSED(name);
        Q_UNUSED(themeFolder);
    }
    // The menu shown on a right click (or however the panel opens an item's menu). Not owned.
    virtual void setMenu(QMenu* menu) = 0;
    virtual void show() = 0;
    // False when the desktop offers no place for the item (no system tray).
    virtual bool isAvailable() const = 0;
    // Where the item is on screen, in global coordinates; invalid when unknown.
    virtual QRect geometry() const = 0;

Q_SIGNALS:
    // The user clicked the item; `anchor` is the item's place on screen, or the clicked point as a
    // 1 x 1 rectangle, or invalid when the panel does not say.
    void activated(const QRect& anchor);
    // The user middle-clicked the item (or the panel's equivalent).
    void secondaryActivated();
    // The user turned the mouse wheel over the item: positive steps are downwards.
    void scrolled(int steps);
};

// The status item of the running platform, showing `applicationIcon` where it shows no label image.
std::unique_ptr<StatusItem> createStatusItem(const QIcon& applicationIcon);

} // namespace quayline
