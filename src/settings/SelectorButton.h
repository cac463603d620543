#pragma once

#include <QList>
#include <QPushButton>
#include <QString>

class QMenu;

namespace quayline {

// A pull-down selector. Its closed face shows the current title, cut at the tail, and a small bold
// "SELECT" tag on the field background; pressing it opens a menu with one entry per choice.
class SelectorButton : public QPushButton {
    Q_OBJECT
public:
    struct Entry {
        QString key;
        QString text;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit SelectorButton(QWidget* parent = nullptr);

    // The menu's entries, in order. Unchanged entries keep the open menu as it is.
    void setEntries(const QList<Entry>& entries);
    const QList<Entry>& entries() const { return m_entries; }
    // The face shows the text of the entry with `key`, or `fallback` when no entry has it.
    void setCurrentKey(const QString& key, const QString& fallback);
    QString currentKey() const { return m_currentKey; }
    QString title() const { return m_title; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The user picked the entry with `key`.
    void entryChosen(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont tagFont() const;

    QMenu* m_menu = nullptr;
    QList<Entry> m_entries;
    QString m_currentKey;
    QString m_fallback;
    QString m_title;
};

} // namespace quayline
