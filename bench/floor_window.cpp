// The floor of the benchmarks for memory and launch: the least a Qt Widgets program of this build does
// to do what the application must do at start. It shows a window of the quote strip's size, paints one
// line in the label's font, fetches the bootstrap answer from the service once with
// QNetworkAccessManager, owns a name on the session bus, and then paints the first fetched price.
//
//   bench_floor_window [--selection ID,ID,...]
//
// The service is the one QUAYLINE_API_BASE_URL names (as for the application). At the first paint that
// shows a price it prints "bench_floor_window: first painted price at <ns> ns" to standard error, the
// time on the monotonic clock, and then runs until it is ended.
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {
constexpr QSize viewport(260, 18);

// The label's font: the system's general font at 13 pixels, demibold.
QFont labelFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

class FloorWindow : public QWidget {
public:
    FloorWindow()
        : m_text(u"\u2014"_s)
    {
        setFixedSize(viewport);
        setFont(labelFont());
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void showPrice(const QString& price)
    {
        m_text = price;
        m_priced = true;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, m_text);
        if (m_priced && !m_reported) {
            m_reported = true;
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::fprintf(stderr, "bench_floor_window: first painted price at %lld ns\n",
                         static_cast<long long>(std::chrono::nanoseconds(now).count()));
        }
    }

private:
    QString m_text;
    bool m_priced = false;
    bool m_reported = false;
};

// The first quote's price in a bootstrap answer, as text; empty when it holds none.
QString firstPrice(const QByteArray& answer)
{
    const QJsonArray quotes = QJsonDocument::fromJson(answer).object().value(u"quotes"_s).toArray();
    for (const QJsonValue& quote : quotes) {
        const QJsonValue price = quote.toObject().value(u"price"_s);
        if (price.isDouble())
            return QString::number(price.toDouble(), 'f', 2);
    }
    return {};
}
} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption selection(u"selection"_s, u"Instrument ids to ask for, comma-separated."_s,
                                       u"ids"_s);
    parser.addOption(selection);
    parser.process(application);

    FloorWindow window;
    window.show();

    QNetworkAccessManager network;
    const QString base = qEnvironmentVariable("QUAYLINE_API_BASE_URL", u"http://127.0.0.1:8080"_s);
    QNetworkRequest request(QUrl(base + u"/api/v1/app/bootstrap"_s));
    request.setRawHeader("Authorization", "Bearer " QUAYLINE_FLOOR_API_TOKEN);
    request.setRawHeader("X-Peltra-Install-Id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8());
    if (parser.isSet(selection))
        request.setRawHeader("X-Peltra-Selected-Instruments", parser.value(selection).toUtf8());
    QNetworkReply* reply = network.get(request);
    QObject::connect(reply, &QNetworkReply::finished, &window, [reply, &window] {
        reply->deleteLater();
        const QString price = firstPrice(reply->readAll());
        if (reply->error() != QNetworkReply::NoError || price.isEmpty()) {
            std::fprintf(stderr, "bench_floor_window: no price from the service: %s\n",
                         qPrintable(reply->errorString()));
            return;
        }
        window.showPrice(price);
    });

    // Owned as the application owns its name: one blocking call at start.
    const QString name = u"org.quayline.BenchFloor.p%1"_s.arg(QCoreApplication::applicationPid());
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        bus.interface()->registerService(name).value() != QDBusConnectionInterface::ServiceRegistered) {
        std::fprintf(stderr, "bench_floor_window: cannot own %s on the session bus\n", qPrintable(name));
        return EXIT_FAILURE;
    }
    return QApplication::exec();
}
