#include "status/StatusCommand.h"

#include "status/RunningInstance.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace StatusCommand {
namespace {
struct FormatName {
    Format format;
    QLatin1StringView name;
};
constexpr FormatName formats[] = {
    {Format::Text, "text"_L1},         {Format::Json, "json"_L1},       {Format::Waybar, "waybar"_L1},
    {Format::I3blocks, "i3blocks"_L1}, {Format::Polybar, "polybar"_L1}, {Format::Tmux, "tmux"_L1},
    {Format::Genmon, "genmon"_L1},     {Format::Lxqt, "lxqt"_L1},
};

// The menu-bar label's rising and falling colours (MenuBarColors), which this layer cannot draw
// from: it links no Qt Gui.
constexpr auto risingColor = "#149e52"_L1;
constexpr auto fallingColor = "#d43d33"_L1;

QString text(const QVariantMap& properties, const QString& name)
{
    return properties.value(name).toString();
}

QList<QStringList> quotes(const QVariantMap& properties)
{
    const QVariant value = properties.value(u"Quotes"_s);
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QStringList>>(value.value<QDBusArgument>());
    return value.value<QList<QStringList>>();
}

// One line per quote, then the error: the tooltip of a status-bar module.
QString details(const QVariantMap& properties)
{
    QStringList lines;
    for (const QStringList& quote : quotes(properties)) {
        if (quote.size() >= 4)
            lines.append(u"%1  %2  %3"_s.arg(quote.at(0), quote.at(2), quote.at(3)));
    }
    if (const QString error = text(properties, u"LastError"_s); !error.isEmpty())
        lines.append(error);
    return lines.join(u'\n');
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The prefix in the bar's own colour and the price in the trend colour, in a bar's markup.
QString colouredSummary(const QVariantMap& properties, const QString& open, const QString& close)
{
    const QString summary = text(properties, u"Summary"_s);
    const QString symbol = text(properties, u"Symbol"_s);
    const QString color = trendColor(text(properties, u"Direction"_s));
    if (color.isEmpty() || text(properties, u"PriceText"_s).isEmpty() || !summary.startsWith(symbol))
        return summary;
    const QString head = summary.left(symbol.size());
    const QString rest = summary.mid(symbol.size()).trimmed();
    return head + u' ' + open.arg(color) + rest + close;
}

// Service text as Pango markup text: control characters dropped, the markup characters escaped.
QString markupText(QString text)
{
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return text.toHtmlEscaped().replace(u'\'', u"&#39;"_s);
}

// xfce4-genmon-plugin's tags: the panel text in Pango markup with the price in the trend colour,
// the quote list as the tooltip, and the command a click runs.
QString genmon(const QVariantMap& properties)
{
    const QString summary = text(properties, u"Summary"_s);
    const QString symbol = text(properties, u"Symbol"_s);
    const QString color = trendColor(text(properties, u"Direction"_s));
    QString panelText = markupText(summary);
    if (!color.isEmpty() && !text(properties, u"PriceText"_s).isEmpty() && !symbol.isEmpty() &&
        summary.startsWith(symbol)) {
        panelText = markupText(symbol) + u" <span foreground=\""_s + color + u"\">"_s +
                    markupText(summary.mid(symbol.size()).trimmed()) + u"</span>"_s;
    }
    QStringList lines;
    for (const QStringList& quote : quotes(properties)) {
        if (quote.size() >= 4)
            lines.append(u"%1  %2  %3"_s.arg(markupText(quote.at(0)), markupText(quote.at(2)),
                                             markupText(quote.at(3))));
    }
    if (const QString error = text(properties, u"LastError"_s); !error.isEmpty())
        lines.append(markupText(error));
    return u"<txt>"_s + panelText + u"</txt>\n<tool>"_s + lines.join(u'\n') +
           u"</tool>\n<txtclick>quayline --show-panel</txtclick>"_s;
}

void print(const QString& output)
{
    const QByteArray bytes = output.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void printError(const QString& message)
{
    const QByteArray bytes = message.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// Reads every property of the running instance; absent when it does not answer.
std::optional<QVariantMap> readProperties(const QDBusConnection& connection, const QString& serviceName)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, RunningInstance::objectPath(serviceName),
                                                       u"org.freedesktop.DBus.Properties"_s, u"GetAll"_s);
    call << QString::fromLatin1(RunningInstance::interfaceName);
    call.setAutoStartService(false);
    QDBusPendingCallWatcher watcher(connection.asyncCall(call, 5000));
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    if (!watcher.isFinished())
        loop.exec();
    const QDBusMessage reply = watcher.reply();
    if (watcher.isError() || reply.arguments().isEmpty())
        return std::nullopt;
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst().value<QDBusArgument>());
}

// Follows the running instance's property changes and prints each new output, running the user's
// command after each one.
class Follower : public QObject {
    Q_OBJECT
public:
    Follower(QDBusConnection connection, QString serviceName, Format format, QString exec)
        : m_connection(std::move(connection))
        , m_serviceName(std::move(serviceName))
        , m_format(format)
        , m_exec(std::move(exec))
    {
        m_process.setProgram(u"/bin/sh"_s);
        m_process.setArguments({u"-c"_s, m_exec});
        // The command talks to the user's panel; its output is not ours to print.
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(&m_process, &QProcess::finished, this, &Follower::commandEnded);
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                commandEnded();
        });
    }

    bool start()
    {
        auto* ended = new QDBusServiceWatcher(m_serviceName, m_connection,
                                              QDBusServiceWatcher::WatchForUnregistration, this);
        connect(ended, &QDBusServiceWatcher::serviceUnregistered, this, [] {
            printError(QCoreApplication::translate("StatusCommand", "Quayline has quit."));
            QCoreApplication::exit(1);
        });
        return m_connection.connect(m_serviceName, RunningInstance::objectPath(m_serviceName),
                                    u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s, this,
                                    SLOT(propertiesChanged()));
    }

    // Prints `output` unless it is what was printed last, and runs the command when it changed.
    void show(const QString& output)
    {
        if (m_printed && output == *m_printed)
            return;
        m_printed = output;
        print(output);
        runCommand();
    }

private Q_SLOTS:
    void propertiesChanged()
    {
        if (const auto properties = readProperties(m_connection, m_serviceName))
            show(render(*properties, m_format));
    }

private:
    void runCommand()
    {
        if (m_exec.isEmpty())
            return;
        // One run at a time; changes during a run make one more run after it.
        if (m_process.state() != QProcess::NotRunning) {
            m_runAgain = true;
            return;
        }
        m_runAgain = false;
        m_process.start();
    }

    void commandEnded()
    {
        if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0 ||
            m_process.error() == QProcess::FailedToStart) {
            printError(QCoreApplication::translate("StatusCommand", "The command given with --exec failed."));
        }
        if (m_runAgain)
            QMetaObject::invokeMethod(this, &Follower::runCommand, Qt::QueuedConnection);
    }

    QDBusConnection m_connection;
    QString m_serviceName;
    Format m_format;
    QString m_exec;
    QProcess m_process;
    bool m_runAgain = false;
    std::optional<QString> m_printed;
};
} // namespace

std::optional<Format> parseFormat(const QString& name)
{
    for (const FormatName& entry : formats) {
        if (name.compare(entry.name, Qt::CaseInsensitive) == 0)
            return entry.format;
    }
    return std::nullopt;
}

QString trendColor(const QString& direction)
{
    if (direction == u"up"_s)
        return risingColor;
    if (direction == u"down"_s)
        return fallingColor;
    return {};
}

QString formatNames()
{
    QStringList names;
    for (const FormatName& entry : formats)
        names.append(entry.name);
    return names.join(u'|');
}

QString render(const QVariantMap& properties, Format format)
{
    const QString summary = text(properties, u"Summary"_s);
    const QString direction = text(properties, u"Direction"_s);
    switch (format) {
    case Format::Text:
        return summary;
    case Format::Json: {
        QJsonArray quoteList;
        for (const QStringList& quote : quotes(properties)) {
            if (quote.size() >= 5)
                quoteList.append(QJsonObject{{u"symbol"_s, quote.at(0)},
                                             {u"name"_s, quote.at(1)},
                                             {u"price"_s, quote.at(2)},
                                             {u"change"_s, quote.at(3)},
                                             {u"direction"_s, quote.at(4)}});
        }
        QJsonObject object{{u"summary"_s, summary},
                           {u"symbol"_s, text(properties, u"Symbol"_s)},
                           {u"price"_s, text(properties, u"PriceText"_s)},
                           {u"subtitle"_s, text(properties, u"Subtitle"_s)},
                           {u"direction"_s, direction},
                           {u"ticker"_s, text(properties, u"TickerText"_s)},
                           {u"quotes"_s, quoteList},
                           {u"error"_s, text(properties, u"LastError"_s)},
                           {u"refreshedAt"_s, text(properties, u"LastRefreshAt"_s)},
                           {u"refreshInterval"_s, properties.value(u"RefreshInterval"_s).toInt()},
                           {u"nextRefreshAt"_s, text(properties, u"NextRefreshAt"_s)}};
        // The ticker's settings, where the instance publishes them.
        if (properties.contains(u"TickerEnabled"_s))
            object.insert(u"tickerEnabled"_s, properties.value(u"TickerEnabled"_s).toBool());
        if (properties.contains(u"TickerWidth"_s))
            object.insert(u"tickerWidth"_s, properties.value(u"TickerWidth"_s).toInt());
        if (properties.contains(u"TickerSpeed"_s))
            object.insert(u"tickerSpeed"_s, properties.value(u"TickerSpeed"_s).toDouble());
        return compact(object);
    }
    case Format::Waybar:
        return compact(
            QJsonObject{{u"text"_s, summary}, {u"tooltip"_s, details(properties)}, {u"class"_s, direction}});
    case Format::I3blocks: {
        // Full text, short text, colour.
        const QString shortText = text(properties, u"Symbol"_s) + u' ' + text(properties, u"PriceText"_s);
        return summary + u'\n' + shortText.trimmed() + u'\n' + trendColor(direction);
    }
    case Format::Polybar:
        return colouredSummary(properties, u"%{F%1}"_s, u"%{F-}"_s);
    case Format::Tmux:
        return colouredSummary(properties, u"#[fg=%1]"_s, u"#[default]"_s);
    case Format::Genmon:
        return genmon(properties);
    case Format::Lxqt: {
        // LXQt's custom-command plugin shows the text on a tool button, where "&" marks a shortcut.
        QString plain = summary;
        plain.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        return plain.replace(u'&', u"&&"_s);
    }
    }
    return summary;
}

QString renderNotRunning(Format format)
{
    if (format != Format::Genmon)
        return {};
    // A click starts it.
    return u"<txt>Quayline</txt>\n<tool>"_s +
           markupText(QCoreApplication::translate("StatusCommand", "Quayline is not running.")) +
           u"</tool>\n<txtclick>quayline</txtclick>"_s;
}

int run(const QString& serviceName, Format format, const RunOptions& options)
{
    QDBusConnection connection = QDBusConnection::sessionBus();
    const auto notRunning = [format] {
        if (const QString output = renderNotRunning(format); !output.isEmpty())
            print(output);
        printError(QCoreApplication::translate("StatusCommand", "Quayline is not running."));
        return 1;
    };
    if (!connection.isConnected())
        return notRunning();
    qDBusRegisterMetaType<QList<QStringList>>();
    Follower follower(connection, serviceName, format, options.follow ? options.exec : QString());
    // Subscribe before the first read so that no change falls between the two.
    if (options.follow && !follower.start())
        return notRunning();
    const auto properties = readProperties(connection, serviceName);
    if (!properties)
        return notRunning();
    if (!options.follow) {
        print(render(*properties, format));
        return 0;
    }
    follower.show(render(*properties, format));
    return QCoreApplication::exec();
}

} // namespace StatusCommand

#include "StatusCommand.moc"
