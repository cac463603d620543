#pragma once

#include "format/QuoteText.h"
#include "format/TrendHue.h"
#include "platform/PreferencesBackend.h"

#include <QObject>
#include <memory>

namespace quayline {

class AppSettingsStore;

// How the quotes read wherever they are shown: the colour of a rise, how a change is written, whether
// the headline steps through the quotes (and how often) and whether it shows the positions' total.
// Each choice is stored as it is made and announced with changed().
class QuoteDisplayStyle : public QObject {
    Q_OBJECT
public:
    explicit QuoteDisplayStyle(std::shared_ptr<PreferencesBackend> preferences, QObject* parent = nullptr);
    ~QuoteDisplayStyle() override;

    RisingColour risingColour() const { return m_risingColour; }
    QuoteText::ChangeDisplay changeDisplay() const { return m_changeDisplay; }
    bool headlineCycleEnabled() const { return m_headlineCycleEnabled; }
    // Whole seconds, 3...60.
    double headlineCycleSeconds() const { return m_headlineCycleSeconds; }
    bool headlineShowsPortfolio() const { return m_headlineShowsPortfolio; }

    void setRisingColour(RisingColour colour);
    void setChangeDisplay(QuoteText::ChangeDisplay display);
    void setHeadlineCycleEnabled(bool enabled);
    // Rounded and clamped to 3...60.
    void setHeadlineCycleSeconds(double seconds);
    void setHeadlineShowsPortfolio(bool shows);

    // "green" / "red": the stored form, also what the panel integrations read.
    static QString risingColourName(RisingColour colour);

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<AppSettingsStore> m_store;
    RisingColour m_risingColour = RisingColour::Green;
    QuoteText::ChangeDisplay m_changeDisplay = QuoteText::ChangeDisplay::Percent;
    bool m_headlineCycleEnabled = false;
    double m_headlineCycleSeconds = 5;
    bool m_headlineShowsPortfolio = false;
};

} // namespace quayline
