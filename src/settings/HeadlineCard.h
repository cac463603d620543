#pragma once

#include "marketdata/Instrument.h"
#include "settings/SettingsCard.h"

namespace quayline {

class AppState;
class SelectorButton;

// The "Headline" card: which selected instrument the menu bar shows when it is not scrolling.
class HeadlineCard : public SettingsCard {
    Q_OBJECT
public:
    explicit HeadlineCard(AppState& state, QWidget* parent = nullptr);

    // The key of the portfolio's entry: a control character first, so no instrument id is read as it.
    static constexpr char16_t portfolioKey[] = u"\u0001portfolio";

    // Text of an instrument's menu entry: the symbol, two spaces, the name.
    static QString entryText(const Instrument& instrument);

private:
    void sync();

    AppState& m_state;
    SelectorButton* m_picker = nullptr;
};

} // namespace quayline
