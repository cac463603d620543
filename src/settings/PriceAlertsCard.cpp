/*
 * Shows a form that adds price alerts for the feed's instruments, above a list of chips for the
 * existing alerts, each with a Delete button. The card holds the chosen instrument id and
 * direction itself, while the price text goes straight to PriceAlertMonitor::add, whose formError
 * is shown under the form. Changes from AppState and from PriceAlertMonitor both run sync. sync
 * refreshes the pickers and visibility every time, but rebuilds the chips only when the alerts or
 * the instruments differ from the copies they were built from.
 */
#include "settings/PriceAlertsCard.h"

#include "format/QuoteText.h"
#include "settings/HeadlineCard.h"
#include "settings/RoundedPanel.h"
#include "settings/SelectorButton.h"
#include "settings/SettingsStyle.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
QString directionTitle(PriceAlertDirection direction)
{
    // Translated under the card's context, so these strings share the card's translations with
    // tr().
    return direction == PriceAlertDirection::Above
               ? QCoreApplication::translate("quayline::PriceAlertsCard", "Above")
               : QCoreApplication::translate("quayline::PriceAlertsCard", "Below");
}

QLabel* makeBadge(const QString& text, QWidget* parent)
{
    auto* badge = new QLabel(text, parent);
    badge->setFont(SettingsStyle::semibold(SettingsStyle::caption(badge->font())));
    const QColor accent = SettingsStyle::accent();
    // Sets the text to the accent colour and the background to the same colour at alpha 38 of 255,
    // about 15 %.
    badge->setStyleSheet(u"QLabel { color: rgb(%1, %2, %3); background: rgba(%1, %2, %3, 38);"
                         " border-radius: 4px; padding: 2px 8px; }"_s.arg(accent.red())
                             .arg(accent.green())
                             .arg(accent.blue()));
    return badge;
}
} // namespace

PriceAlertsCard::PriceAlertsCard(AppState& state, QWidget* parent)
    : SettingsCard(QString(), parent)
    , m_state(state)
    , m_alerts(state.priceAlerts())
{
    setObjectName(u"priceAlertsCard"_s);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    auto* title = new QLabel(tr("Pricing alerts"), this);
    title->setObjectName(u"cardTitle"_s);
    title->setFont(SettingsStyle::semibold(title->font()));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, SettingsStyle::cardTitle());
    title->setPalette(titlePalette);
    header->addWidget(title);
    header->addWidget(
        SettingsStyle::makeCaption(tr("Pick an instrument, choose the trigger, and set the line."), this));
    body()->addLayout(header);

    m_form = new QWidget(this);
    m_form->setObjectName(u"alertForm"_s);
    auto* form = new QHBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    m_instrumentPicker = new SelectorButton(m_form);
    m_instrumentPicker->setObjectName(u"alertInstrumentPicker"_s);
    form->addWidget(SettingsStyle::makeSelectorField(tr("Instrument"), m_instrumentPicker, m_form), 3);
    m_directionPicker = new SelectorButton(m_form);
    m_directionPicker->setObjectName(u"alertDirectionPicker"_s);
    QList<SelectorButton::Entry> directions;
    for (const PriceAlertDirection direction : PriceAlertDirections::all())
        directions.append({PriceAlertDirections::rawValue(direction), directionTitle(direction)});
    m_directionPicker->setEntries(directions);
    m_directionPicker->setMinimumWidth(140);
    form->addWidget(SettingsStyle::makeSelectorField(tr("Trigger"), m_directionPicker, m_form), 2);
    m_priceField = new QLineEdit(m_form);
    m_priceField->setObjectName(u"alertPriceField"_s);
    m_priceField->setPlaceholderText(u"$110.00"_s);
    m_priceField->setStyleSheet(SettingsStyle::fieldStyleSheet());
    form->addWidget(SettingsStyle::makeSelectorField(tr("Target price"), m_priceField, m_form), 2);
    m_addButton = new QPushButton(tr("Add Alert"), m_form);
    m_addButton->setStyleSheet(SettingsStyle::buttonStyleSheet());
    m_addButton->setObjectName(u"addAlertButton"_s);
    m_addButton->setMinimumHeight(40);
    form->addWidget(m_addButton, 0, Qt::AlignBottom);
    body()->addWidget(m_form);

    m_error = SettingsStyle::makeCaption(QString(), this);
    m_error->setObjectName(u"alertFormError"_s);
    m_error->setStyleSheet(u"color: rgb(245, 89, 84);"_s);
    body()->addWidget(m_error);

    m_notice = SettingsStyle::makeCaption(tr(noInstrumentNotice), this);
    m_notice->setObjectName(u"alertFormNotice"_s);
    body()->addWidget(m_notice);
    body()->addWidget(
        SettingsStyle::makeCaption(tr("Alerts fire when an updated price crosses the target."), this));

    m_alertList = new QWidget(this);
    m_alertList->setObjectName(u"alertList"_s);
    auto* list = new QVBoxLayout(m_alertList);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    body()->addWidget(m_alertList);

    connect(m_instrumentPicker, &SelectorButton::entryChosen, this, [this](const QString& id) {
        m_alertInstrumentID = id;
        sync();
    });
    connect(m_directionPicker, &SelectorButton::entryChosen, this, [this](const QString& raw) {
        // An unknown raw value falls back to Above.
        m_direction = PriceAlertDirections::fromRawValue(raw).value_or(PriceAlertDirection::Above);
        sync();
    });
    connect(m_addButton, &QPushButton::clicked, this, &PriceAlertsCard::addAlert);
    // The form offers the feed's instruments; the list shows the alerts.
    connect(&m_state, &AppState::changed, this, &PriceAlertsCard::sync);
    connect(&m_alerts, &PriceAlertMonitor::changed, this, &PriceAlertsCard::sync);
    sync();
}

QString PriceAlertsCard::activeAlertInstrumentID() const
{
    const QList<Instrument>& instruments = m_state.instruments();
    // A chosen id counts only while its instrument is still in the feed. It is kept rather than
    // cleared, so it is picked again if the instrument comes back.
    if (!m_alertInstrumentID.isEmpty()) {
        for (const Instrument& instrument : instruments) {
            if (instrument.id == m_alertInstrumentID)
                return m_alertInstrumentID;
        }
    }
    // Fallback order: the first headline option, then the first feed instrument, then an empty id.
    const QList<Instrument> options = m_state.headlineOptions();
    if (!options.isEmpty())
        return options.first().id;
    if (!instruments.isEmpty())
        return instruments.first().id;
    return QString();
}

QString PriceAlertsCard::alertLine(const PriceAlertMonitor& alerts, const PriceAlert& alert)
{
    const std::optional<Instrument> instrument = alerts.instrument(alert);
    // Without a known instrument, the line reads "Price" and uses the price form that needs no
    // instrument.
    return PriceAlertDirections::lineText(instrument ? instrument->symbol : tr("Price"), alert.direction,
                                          instrument
                                              ? QuoteText::exactPriceText(alert.targetPrice, *instrument)
                                              : QuoteText::exactPriceText(alert.targetPrice));
}

void PriceAlertsCard::sync()
{
    const bool hasInstruments = !m_state.instruments().isEmpty();
    m_form->setVisible(hasInstruments);
    m_notice->setVisible(!hasInstruments);
    // Why the last entry was refused, where the user typed it.
    const QString error = m_alerts.formError().value_or(QString());
    m_error->setText(error);
    // When the feed is empty, the error is hidden along with the form, though its text is still
    // set.
    m_error->setVisible(!error.isEmpty() && hasInstruments);

    QList<SelectorButton::Entry> entries;
    for (const Instrument& instrument : m_state.instruments())
        entries.append({instrument.id, HeadlineCard::entryText(instrument)});
    m_instrumentPicker->setEntries(entries);
    m_instrumentPicker->setCurrentKey(activeAlertInstrumentID(), tr("Choose Symbol"));
    m_directionPicker->setCurrentKey(PriceAlertDirections::rawValue(m_direction),
                                     directionTitle(m_direction));

    // Instruments are compared too, since each chip's line and name come from its instrument.
    if (m_alerts.alerts() != m_shownAlerts || m_state.instruments() != m_shownInstruments)
        rebuildChips();
    // m_shownAlerts here is either the copy just compared or the one just rebuilt, and both equal
    // the current alerts.
    m_alertList->setVisible(!m_shownAlerts.isEmpty());
}

void PriceAlertsCard::rebuildChips()
{
    m_shownAlerts = m_alerts.alerts();
    m_shownInstruments = m_state.instruments();
    SettingsStyle::discardRows(m_alertList);
    // A fixed-width system font at the card's own point size, so the digits in the lines take
    // equal widths.
    QFont lineFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    lineFont.setPointSizeF(font().pointSizeF());
    lineFont = SettingsStyle::semibold(lineFont);

    for (const PriceAlert& alert : std::as_const(m_shownAlerts)) {
        auto* chip = new RoundedPanel(m_alertList);
        chip->setObjectName(u"alertChip"_s);
        // The alert id is stored as a property to identify each chip.
        chip->setProperty("alertID", alert.id);
        chip->setFill(QColor::fromRgbF(1, 1, 1, 0.05f));
        chip->setRadius(6);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* line = new QLabel(alertLine(m_alerts, alert), chip);
        line->setObjectName(u"alertLine"_s);
        line->setFont(lineFont);
        texts->addWidget(line);
        if (const std::optional<Instrument> instrument = m_alerts.instrument(alert)) {
            auto* name = SettingsStyle::makeCaption(instrument->name, chip);
            name->setObjectName(u"alertName"_s);
            texts->addWidget(name);
        }
        row->addLayout(texts, 1);

        auto* active = makeBadge(tr("Active"), chip);
        active->setObjectName(u"activeBadge"_s);
        row->addWidget(active);
        auto* remove = new QPushButton(tr("Delete"), chip);
        remove->setStyleSheet(SettingsStyle::rowButtonStyleSheet());
        remove->setObjectName(u"deleteAlertButton"_s);
        // The alert is captured by value and handed to remove as it was when the chip was built.
        connect(remove, &QPushButton::clicked, this, [this, alert] { m_alerts.remove(alert); });
        row->addWidget(remove);
        m_alertList->layout()->addWidget(chip);
    }
}

void PriceAlertsCard::resetForm()
{
    // Clearing the id lets activeAlertInstrumentID fall back to its default choice.
    m_alertInstrumentID.clear();
    m_direction = PriceAlertDirection::Above;
    m_priceField->clear();
    sync();
}

void PriceAlertsCard::addAlert()
{
    // activeAlertInstrumentID is empty when the feed has no instruments, but the form is hidden
    // then.
    m_alerts.add(activeAlertInstrumentID(), m_direction, m_priceField->text());
    // Cleared whatever the outcome; instrument and trigger stay for the next alert.
    m_priceField->clear();
}

} // namespace quayline
