#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QRect>
#include <memory>

// The application's one item in the menu bar or panel. What it shows depends on the platform: the
// label image itself where the menu bar keeps an item's width, else the application icon with the
// label's text as its tooltip.
class StatusItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether setLabel()'s image is shown; when false only its text is used.
    virtual bool showsLabelImage() const = 0;
    virtual void setLabel(const QImage& image, const QString& accessibleText) = 0;
    virtual void show() = 0;
    // False when the desktop offers no place for the item (no system tray).
    virtual bool isAvailable() const = 0;
    // Where the item is on screen, in global coordinates; invalid when unknown.
    virtual QRect geometry() const = 0;

Q_SIGNALS:
    // The user clicked the item.
    void activated();
};

// The status item of the running platform, showing `applicationIcon` where it shows no label image.
std::unique_ptr<StatusItem> createStatusItem(const QIcon& applicationIcon);
