#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quayline {

class AppState;

// Opens the one settings window. It is built on the first request, centred once, hidden when
// closed and shown again, with its content as it was, on every later request.
class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int windowWidth = 720;
    static constexpr int windowHeight = 620;

    explicit SettingsWindowController(AppState& state, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    void show();
    // Null until the first show().
    QWidget* window() const { return m_window; }

private:
    AppState& m_state;
    QPointer<QWidget> m_window;
};

} // namespace quayline
