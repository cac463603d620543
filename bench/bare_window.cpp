// The reference window of the benchmarks: the least a Qt Widgets program of this build does to show a
// window of the quote strip's size, and, with --blit, to scroll a pre-drawn image in it 30 times a
// second (the floor for a scrolling ticker).
//
//   bench_bare_window [--blit]
//
// At its first paint it prints "bench_bare_window: first paint at <ns> ns" to standard error, the
// time on the monotonic clock, and then runs until it is ended.
#include <QApplication>
#include <QCommandLineParser>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
constexpr QSize viewport(260, 18);
constexpr int framesPerSecond = 30;

// A strip several viewports long, drawn once: the frames only copy a viewport's width of it.
QImage predrawnStrip()
{
    QImage strip(viewport.width() * 4, viewport.height(), QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::black);
    QPainter painter(&strip);
    painter.setPen(Qt::white);
    for (int x = 0; x < strip.width(); x += 65)
        painter.drawText(QRect(x, 0, 65, viewport.height()), Qt::AlignCenter, u"SYM %1"_s.arg(x / 65));
    return strip;
}

class BareWindow : public QWidget {
public:
    explicit BareWindow(bool blit)
    {
        setFixedSize(viewport);
        if (!blit)
            return;
        m_strip = predrawnStrip();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1000 / framesPerSecond);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_offset = (m_offset + 1) % (m_strip.width() - viewport.width());
            update();
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_painted) {
            m_painted = true;
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::fprintf(stderr, "bench_bare_window: first paint at %lld ns\n",
                         static_cast<long long>(std::chrono::nanoseconds(now).count()));
        }
        if (m_strip.isNull())
            return;
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), m_strip, QRect(QPoint(m_offset, 0), viewport));
    }

private:
    QImage m_strip;
    QTimer m_timer;
    int m_offset = 0;
    bool m_painted = false;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption blit(u"blit"_s, u"Scroll a pre-drawn image 30 times a second."_s);
    parser.addOption(blit);
    parser.process(application);
    BareWindow window(parser.isSet(blit));
    window.show();
    return QApplication::exec();
}
