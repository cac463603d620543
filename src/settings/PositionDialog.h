#pragma once

#include "marketdata/Instrument.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quayline {

class PositionBook;

// The editor of one instrument's position: quantity and average cost in the user's number form. Save
// keeps the dialog open with the book's message when an entry is refused, so nothing typed is lost;
// Remove clears the position.
class PositionDialog : public QDialog {
    Q_OBJECT
public:
    PositionDialog(PositionBook& book, const Instrument& instrument, QWidget* parent = nullptr);

    QLineEdit* quantityField() const { return m_quantity; }
    QLineEdit* costField() const { return m_cost; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* removeButton() const { return m_remove; }

    // Saves what the fields hold; true when the book took it (the dialog is then accepted).
    bool save();

private:
    PositionBook& m_book;
    QString m_instrumentID;
    QLineEdit* m_quantity = nullptr;
    QLineEdit* m_cost = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_remove = nullptr;
};

} // namespace quayline
