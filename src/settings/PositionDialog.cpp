/*
 * Edits one instrument's entry in a PositionBook. The fields start with the stored quantity and
 * cost, written in the user's locale. Save passes both texts to PositionBook::set and either
 * accepts or shows the book's formError. Remove deletes the position and accepts, and Cancel
 * rejects without touching the book.
 */
#include "settings/PositionDialog.h"

#include "settings/SettingsStyle.h"
#include "state/PositionBook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
// A stored number back in the user's number form, with the digits it needs and no grouping, so that
// it reads back as the same value.
QString editableNumber(double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // 'f' with FloatingPointShortest writes the fewest digits that read back as the same double,
    // with no exponent and in the locale's decimal sign. For example, 1234.5 becomes "1234.5" in
    // an English locale and "1234,5" in a German one, never "1,234.5".
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}
} // namespace

PositionDialog::PositionDialog(PositionBook& book, const Instrument& instrument, QWidget* parent)
    : QDialog(parent)
    , m_book(book)
    , m_instrumentID(instrument.id)
{
    setObjectName(u"positionDialog"_s);
    setWindowTitle(tr("Position in %1").arg(instrument.symbol));
    setPalette(SettingsStyle::palette());
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);
    auto* title = new QLabel(instrument.symbol + u"  "_s + instrument.name, this);
    title->setFont(SettingsStyle::semibold(title->font()));
    layout->addWidget(title);

    m_quantity = new QLineEdit(this);
    m_quantity->setObjectName(u"positionQuantityField"_s);
    m_quantity->setPlaceholderText(tr("10, or -5 for a short position"));
    m_quantity->setStyleSheet(SettingsStyle::fieldStyleSheet());
    layout->addWidget(SettingsStyle::makeSelectorField(tr("Quantity"), m_quantity, this));
    m_cost = new QLineEdit(this);
    m_cost->setObjectName(u"positionCostField"_s);
    m_cost->setPlaceholderText(tr("Optional"));
    m_cost->setStyleSheet(SettingsStyle::fieldStyleSheet());
    layout->addWidget(SettingsStyle::makeSelectorField(tr("Average cost"), m_cost, this));
    // With no stored position both fields stay empty and show their placeholders. A position
    // without an average cost leaves only the cost field empty.
    if (const std::optional<Position> position = book.position(instrument.id)) {
        m_quantity->setText(editableNumber(position->quantity));
        if (position->averageCost)
            m_cost->setText(editableNumber(*position->averageCost));
    }

    m_error = new QLabel(this);
    m_error->setObjectName(u"positionError"_s);
    m_error->setWordWrap(true);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xf6, 0x61, 0x51));
    m_error->setPalette(errorPalette);
    m_error->hide();
    layout->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    m_remove = new QPushButton(tr("Remove Position"), this);
    m_remove->setObjectName(u"positionRemoveButton"_s);
    m_remove->setStyleSheet(SettingsStyle::rowButtonStyleSheet());
    // Remove is enabled only when a position is stored.
    m_remove->setEnabled(book.position(instrument.id).has_value());
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setStyleSheet(SettingsStyle::rowButtonStyleSheet());
    m_save = new QPushButton(tr("Save"), this);
    m_save->setObjectName(u"positionSaveButton"_s);
    m_save->setStyleSheet(SettingsStyle::buttonStyleSheet());
    m_save->setDefault(true);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    connect(m_save, &QPushButton::clicked, this, &PositionDialog::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_remove, &QPushButton::clicked, this, [this] {
        // Removes and accepts in one step, with no confirmation.
        m_book.remove(m_instrumentID);
        accept();
    });
    setMinimumWidth(360);
}

bool PositionDialog::save()
{
    // Both texts go to the book as typed, and the book does the parsing and checking.
    if (!m_book.set(m_instrumentID, m_quantity->text(), m_cost->text())) {
        // Shows the book's message, or an empty label if it gave none. The fields keep what was
        // typed.
        m_error->setText(m_book.formError().value_or(QString()));
        m_error->show();
        return false;
    }
    accept();
    return true;
}

} // namespace quayline
