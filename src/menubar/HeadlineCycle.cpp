/*
 * Steps the menu-bar headline through the quotes while cycling is active. The cycle is a child of
 * AppState, found or made by of(). It re-evaluates itself in follow() whenever the state or its
 * display style changes. follow() starts, restarts or stops the single-shot step timer. Each
 * timeout calls step(), which moves the shown instrument to the next quote, re-arms the timer and
 * starts a cross-fade from the previous summary. The fade's QVariantAnimation is created on the
 * first step and reports progress through fadeChanged().
 */
#include "menubar/HeadlineCycle.h"

#include "state/AppState.h"

#include <QVariantAnimation>
#include <cmath>

namespace quayline {

std::unique_ptr<HeadlineCycle::StepTimer> HeadlineCycle::systemStepTimer()
{
    return systemPauseTimer();
}

HeadlineCycle& HeadlineCycle::of(AppState& state)
{
    // Looks only at direct children, which is where attach() puts the cycle.
    if (auto* existing = state.findChild<HeadlineCycle*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return attach(state, systemStepTimer());
}

HeadlineCycle& HeadlineCycle::attach(AppState& state, std::unique_ptr<StepTimer> timer)
{
    // A second cycle for the same state would also react to every change; the assert catches that
    // in debug builds.
    Q_ASSERT(!state.findChild<HeadlineCycle*>(QString(), Qt::FindDirectChildrenOnly));
    // The new cycle's QObject parent is `state`, which owns and deletes it.
    return *new HeadlineCycle(state, std::move(timer));
}

HeadlineCycle::HeadlineCycle(AppState& state, std::unique_ptr<StepTimer> timer)
    : QObject(&state)
    , m_state(state)
    , m_timer(std::move(timer))
{
    // The timer is owned through m_timer, so the callback cannot outlive the cycle it points to.
    m_timer->onTimeout = [this] {
        step();
    };
    connect(&m_state, &AppState::changed, this, &HeadlineCycle::follow);
    connect(&m_state.displayStyle(), &QuoteDisplayStyle::changed, this, &HeadlineCycle::follow);
    // Sets the first active or inactive state at once instead of waiting for the first change.
    follow();
}

std::chrono::milliseconds HeadlineCycle::interval() const
{
    // Seconds become rounded milliseconds: 2.5 s gives 2500 ms.
    return std::chrono::milliseconds(std::llround(m_state.displayStyle().headlineCycleSeconds() * 1000));
}

MenuBarSummary HeadlineCycle::summary() const
{
    return QuoteText::summary(m_state.quotes(), m_shownID, m_state.displayStyle().changeDisplay());
}

void HeadlineCycle::follow()
{
    const QList<QuoteSnapshot>& quotes = m_state.quotes();
    const bool active = m_state.displayStyle().headlineCycleEnabled() &&
                        !m_state.quoteTickerScrollEnabled() && quotes.size() > 1;
    const std::chrono::milliseconds wait = interval();
    if (!active) {
        // changed() is sent only when cycling actually stops, not on every change that keeps it
        // stopped.
        const bool changedNow = m_active;
        m_active = false;
        m_timer->stop();
        if (m_fade)
            m_fade->stop();
        // A stopped fade counts as complete, so nothing is drawn half-faded.
        m_fadeProgress = 1;
        if (changedNow)
            Q_EMIT changed();
        return;
    }
    // A timer already running for the same choice and interval is left alone, so unrelated state
    // changes do not delay the next step.
    if (!m_active || m_state.headlineInstrumentID() != m_chosenID) {
        // Cycling starts at the headline the user chose, and starts again there when they choose another.
        m_active = true;
        m_chosenID = m_state.headlineInstrumentID();
        m_shownID = m_chosenID;
        m_interval = wait;
        m_timer->start(wait);
    } else if (wait != m_interval) {
        // A new interval applies from now.
        m_interval = wait;
        m_timer->start(wait);
    }
    // Sent on every active follow, because the quotes behind summary() may have changed.
    Q_EMIT changed();
}

void HeadlineCycle::step()
{
    // step() is public and may be called while inactive; it then does nothing.
    if (!m_active)
        return;
    const QList<QuoteSnapshot>& quotes = m_state.quotes();
    // Taken before m_shownID moves, so the fade starts from the headline shown until now.
    const MenuBarSummary from = summary();
    qsizetype index = -1;
    for (qsizetype i = 0; i < quotes.size(); ++i) {
        if (quotes.at(i).instrument.id == m_shownID) {
            index = i;
            break;
        }
    }
    // An instrument that left the quotes (or none chosen) shows as the first, as the summary does.
    if (index < 0)
        index = 0;
    // The modulo wraps around: with 3 quotes, a step from index 2 goes to index 0, and an unknown
    // ID (index 0) steps to index 1.
    m_shownID = quotes.at((index + 1) % quotes.size()).instrument.id;
    m_timer->start(m_interval);
    startFade(from);
    Q_EMIT changed();
}

void HeadlineCycle::startFade(const MenuBarSummary& from)
{
    m_fadingFrom = from;
    m_fadeProgress = 0;
    // The animation is made once and kept; QPointer clears m_fade if it is ever destroyed.
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        m_fade->setDuration(int(fadeDuration.count()));
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_fadeProgress = value.toDouble();
            Q_EMIT fadeChanged();
        });
        connect(m_fade, &QVariantAnimation::finished, this, [this] {
            // The last value is set by hand so progress always ends at exactly 1.
            m_fadeProgress = 1;
            Q_EMIT fadeChanged();
        });
    }
    m_fade->stop();
    // Stopping first makes a step during a running fade restart it from 0.
    m_fade->start();
}

} // namespace quayline
