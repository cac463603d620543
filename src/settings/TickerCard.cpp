/*
 * Binds three controls to AppState: the switch of the scrolling ticker, the ticker width slider
 * and the switch of the desktop quote strip. Each control writes to AppState when the user changes
 * it. AppState::changed runs sync, which reads every value back with the control's signals
 * blocked, so redrawing a control never writes to AppState again. The slider counts in units of
 * widthStep, converting between slider steps and pixels by dividing or multiplying by 10.
 */
#include "settings/TickerCard.h"

#include "platform/DesktopIntegration.h"
#include "settings/SettingsStyle.h"
#include "settings/ToggleSwitch.h"
#include "state/AppSettingsStore.h"
#include "state/AppState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quayline {

TickerCard::TickerCard(AppState& state, QWidget* parent)
    : SettingsCard(QString(), parent)
    , m_state(state)
{
    setObjectName(u"tickerCard"_s);

    // Linux desktops have a panel where other systems have the menu bar.
    const bool panel = statusItemInPanel();
    // The same rows are worded for the panel or for the menu bar according to statusItemInPanel.
    const QString tickerTitle = panel ? tr("Panel Ticker") : tr("Menu Bar Ticker");
    auto* switchTitle = new QLabel(tickerTitle, this);
    switchTitle->setFont(SettingsStyle::semibold(switchTitle->font()));
    m_switch = new ToggleSwitch(this);
    m_switch->setObjectName(u"tickerSwitch"_s);
    m_switch->setAccessibleName(tickerTitle);
    body()->addLayout(SettingsStyle::makeRow(switchTitle, m_switch));
    body()->addWidget(
        SettingsStyle::makeCaption(panel ? tr("Scroll every selected quote right to left in the panel.")
                                         : tr("Scroll every selected quote right to left in the menu bar."),
                                   this));

    auto* widthControl = new QWidget(this);
    auto* widthLine = new QHBoxLayout(widthControl);
    widthLine->setContentsMargins(0, 0, 0, 0);
    widthLine->setSpacing(12);
    m_widthSlider = new QSlider(Qt::Horizontal, widthControl);
    m_widthSlider->setObjectName(u"tickerWidthSlider"_s);
    // The range is in steps, not pixels: each bound is divided by widthStep with integer division,
    // which drops any remainder below 10.
    m_widthSlider->setRange(int(PreferenceSchema::minimumQuoteTickerWidth) / widthStep,
                            int(PreferenceSchema::maximumQuoteTickerWidth) / widthStep);
    m_widthSlider->setSingleStep(1);
    // Single and page steps are both 1, so arrow keys and clicks on the groove each move the width
    // by 10 pixels.
    m_widthSlider->setPageStep(1);
    m_widthSlider->setFixedWidth(220);
    m_widthSlider->setAccessibleName(tr("Ticker Width"));
    widthLine->addWidget(m_widthSlider);
    m_widthValue = new QLabel(widthControl);
    m_widthValue->setObjectName(u"tickerWidthValue"_s);
    // Reserves the width of the text for 260, so the slider does not shift as the value label's
    // number changes.
    m_widthValue->setMinimumWidth(m_widthValue->fontMetrics().horizontalAdvance(tr("%1 px").arg(260)));
    m_widthValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    widthLine->addWidget(m_widthValue);
    // This row's title keeps the regular font, unlike the semibold switch titles.
    body()->addLayout(SettingsStyle::makeRow(new QLabel(tr("Ticker Width"), this), widthControl));
    body()->addWidget(
        SettingsStyle::makeCaption(panel ? tr("Choose how much panel space the scrolling ticker can use.")
                                         : tr("Choose how much menu-bar space the scrolling ticker can use."),
                                   this));

    auto* stripTitle = new QLabel(tr("Show quote strip on the desktop"), this);
    stripTitle->setFont(SettingsStyle::semibold(stripTitle->font()));
    m_stripSwitch = new ToggleSwitch(this);
    m_stripSwitch->setObjectName(u"quoteStripSwitch"_s);
    m_stripSwitch->setAccessibleName(stripTitle->text());
    body()->addLayout(SettingsStyle::makeRow(stripTitle, m_stripSwitch));
    body()->addWidget(SettingsStyle::makeCaption(
        tr("A small window above the other windows that shows the label or the scrolling ticker, for "
           "desktops whose panel shows only icons. Drag it where you want it; click it for the quotes."),
        this));

    connect(m_stripSwitch, &ToggleSwitch::toggled, this, [this](bool on) { m_state.setQuoteStripShown(on); });
    connect(m_switch, &ToggleSwitch::toggled, this,
            [this](bool on) { m_state.setQuoteTickerScrollEnabled(on); });
    // The width follows every step; it is stored when the slider is let go or rests for a moment.
    connect(m_widthSlider, &QSlider::valueChanged, this,
            [this](int steps) { m_state.adjustQuoteTickerWidth(double(steps * widthStep)); });
    connect(m_widthSlider, &QSlider::sliderReleased, this,
            [this] { m_state.setQuoteTickerWidth(double(m_widthSlider->value() * widthStep)); });
    // Any change to AppState redraws the card, including changes made outside it.
    connect(&m_state, &AppState::changed, this, &TickerCard::sync);
    sync();
}

void TickerCard::sync()
{
    {
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(m_state.quoteTickerScrollEnabled());
    }
    {
        const QSignalBlocker blocker(m_stripSwitch);
        m_stripSwitch->setChecked(m_state.quoteStripShown());
    }
    const double width = m_state.quoteTickerWidth();
    {
        const QSignalBlocker blocker(m_widthSlider);
        // The stored width may fall between steps: 265 gives 26.5, which lround rounds away from
        // zero to step 27, while the label below still shows "265 px".
        m_widthSlider->setValue(int(std::lround(width / widthStep)));
    }
    // Left outside the signal blockers, since setting a label's text does not write to AppState.
    m_widthValue->setText(tr("%1 px").arg(std::llround(width)));
}

} // namespace quayline
