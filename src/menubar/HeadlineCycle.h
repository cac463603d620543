#pragma once

#include "format/QuoteText.h"
#include "platform/PauseTimer.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

class QVariantAnimation;

namespace quayline {

class AppState;

// The cycling headline: while the user chose it, the ticker does not scroll and there are two quotes
// or more, the drawn headline steps through the quotes in their order, one step every interval the
// user set, each step with a short cross-fade. Between steps nothing runs but one single-shot timer;
// the fade's animation runs only during the fade.
//
// Each state has one cycle, owned by the state as its child; the labels find it with of().
class HeadlineCycle : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds fadeDuration{300};

    // Calls onTimeout once, `interval` after start(): a single-shot QTimer in the application, a timer
    // fired by hand in tests.
    // One step's wait: the single-shot timer the rest of the application uses.
    using StepTimer = PauseTimer;
    static std::unique_ptr<StepTimer> systemStepTimer();

    // The cycle of `state`, made on first use with a system timer.
    static HeadlineCycle& of(AppState& state);
    // Makes the cycle of `state` with the given timer; call it before anything asks with of().
    static HeadlineCycle& attach(AppState& state, std::unique_ptr<StepTimer> timer);

    // Cycling is chosen, the ticker does not scroll, and there is more than one quote.
    bool isActive() const { return m_active; }
    // The headline to draw while active: the quote at the current step, as the state writes its
    // summary.
    MenuBarSummary summary() const;
    // The headline the fade comes from, and how far the fade is (0 at its start, 1 when done or
    // without a fade).
    const MenuBarSummary& fadingFrom() const { return m_fadingFrom; }
    double fadeProgress() const { return m_fadeProgress; }
    // The wait before the next step.
    std::chrono::milliseconds interval() const;
    bool isTimerRunning() const { return m_timer->isActive(); }

    // Moves to the next quote (after the last, back to the first) and starts the next wait.
    void step();

Q_SIGNALS:
    // What summary() gives changed: a step, or the state.
    void changed();
    // The fade moved.
    void fadeChanged();

private:
    HeadlineCycle(AppState& state, std::unique_ptr<StepTimer> timer);
    void follow();
    void startFade(const MenuBarSummary& from);

    AppState& m_state;
    std::unique_ptr<StepTimer> m_timer;
    bool m_active = false;
    // The instrument shown; a step moves to the one after it in the current quotes.
    QString m_shownID;
    // The headline the user chose when the cycle last started from it.
    QString m_chosenID;
    std::chrono::milliseconds m_interval{0};
    MenuBarSummary m_fadingFrom;
    double m_fadeProgress = 1;
    QPointer<QVariantAnimation> m_fade;
};

} // namespace quayline
