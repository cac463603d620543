#include "status/StatusCommand.h"

#include "status/BusTypes.h"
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

namespace quayline {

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

// What each consumer interprets, made inert. Texts from the running instance carry names from the
// service, so every format passes them through one of these before they reach a bar.

// Control characters (C0, DEL, C1), bidirectional overrides and isolates, and line and paragraph
// separators: a terminal, a bar reading lines or a tooltip acts on them. Breaks and tabs become a
// space; the rest is removed.
QString plainText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t code = ch.unicode();
        const bool breaks = code == u'\t' || code == u'\n' || code == u'\v' || code == u'\f' ||
                            code == u'\r' || code == 0x85 || code == 0x2028 || code == 0x2029;
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F) ||
                             (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
                             code == 0x200E || code == 0x200F || code == 0x061C;
        if (breaks)
            out += u' ';
        else if (!control)
            out += ch;
    }
    return out;
}

// Pango markup (waybar's text and tooltip): "<" and "&" start markup; quotes too inside attributes.
QString pangoText(const QString& text)
{
    return plainText(text).toHtmlEscaped().replace(u'\'', "&#39;"_L1);
}

// polybar: "%{" opens a formatting tag, and its click actions run commands. Every "%" right before a
// "{" is dropped (polybar has no escape for it).
QString polybarText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : plainText(text)) {
        if (ch == u'{') {
            while (out.endsWith(u'%'))
                out.chop(1);
        }
        out += ch;
    }
    return out;
}

// tmux: "#" starts a style "#[…]", a command "#(…)" or a variable "#{…}"; "##" is a plain "#".
QString tmuxText(const QString& text)
{
    return plainText(text).replace(u'#', "##"_L1);
}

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

// One line per quote, then the error: the tooltip of a status-bar module, in Pango markup.
QString details(const QVariantMap& properties)
{
    QStringList lines;
    for (const QStringList& quote : quotes(properties)) {
        if (quote.size() >= 4)
            lines.append(pangoText(u"%1  %2  %3"_s.arg(quote.at(0), quote.at(2), quote.at(3))));
    }
    if (const QString error = text(properties, u"LastError"_s); !error.isEmpty())
        lines.append(pangoText(error));
    return lines.join(u'\n');
}

// A list of records (aa{sv}) among the properties, as the bus or a test hands it in.
QList<QVariantMap> records(const QVariantMap& properties, const QString& name)
{
    const QVariant value = properties.value(name);
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QVariantMap>>(value.value<QDBusArgument>());
    return value.value<QList<QVariantMap>>();
}

// The colour of the headline's direction, in the rising colour the instance publishes.
QString directionColor(const QVariantMap& properties)
{
    const QString rising = text(properties, u"RisingColour"_s);
    return trendColor(text(properties, u"Direction"_s), rising.isEmpty() ? u"green"_s : rising);
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The prefix in the bar's own colour and the price in the trend colour, in a bar's markup; `escaped`
// makes the texts inert in that markup.
QString colouredSummary(const QVariantMap& properties, const QString& open, const QString& close,
                        QString (*escaped)(const QString&))
{
    const QString summary = text(properties, u"Summary"_s);
    const QString symbol = text(properties, u"Symbol"_s);
    const QString color = directionColor(properties);
    if (color.isEmpty() || text(properties, u"PriceText"_s).isEmpty() || !summary.startsWith(symbol))
        return escaped(summary);
    const QString head = summary.left(symbol.size());
    const QString rest = summary.mid(symbol.size()).trimmed();
    return escaped(head) + u' ' + open.arg(color) + escaped(rest) + close;
}

// xfce4-genmon-plugin's tags: the panel text in Pango markup with the price in the trend colour,
// the quote list as the tooltip, and the command a click runs.
QString genmon(const QVariantMap& properties)
{
    const QString summary = text(properties, u"Summary"_s);
    const QString symbol = text(properties, u"Symbol"_s);
    const QString color = directionColor(properties);
    QString panelText = pangoText(summary);
    if (!color.isEmpty() && !text(properties, u"PriceText"_s).isEmpty() && !symbol.isEmpty() &&
        summary.startsWith(symbol)) {
        panelText = pangoText(symbol) + u" <span foreground=\""_s + color + u"\">"_s +
                    pangoText(summary.mid(symbol.size()).trimmed()) + u"</span>"_s;
    }
    QStringList lines;
    for (const QStringList& quote : quotes(properties)) {
        if (quote.size() >= 4)
            lines.append(
                u"%1  %2  %3"_s.arg(pangoText(quote.at(0)), pangoText(quote.at(2)), pangoText(quote.at(3))));
    }
    if (const QString error = text(properties, u"LastError"_s); !error.isEmpty())
        lines.append(pangoText(error));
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

QString trendColor(const QString& direction, const QString& risingColour)
{
    const bool swapped = risingColour == u"red"_s;
    if (direction == u"up"_s)
        return swapped ? fallingColor : risingColor;
    if (direction == u"down"_s)
        return swapped ? risingColor : fallingColor;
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
    const QString direction = plainText(text(properties, u"Direction"_s));
    // JSON keeps every text as JSON text; the texts lose only what would act on a terminal or a bar.
    const auto plain = [&](const QString& name) {
        return plainText(text(properties, name));
    };
    switch (format) {
    case Format::Text:
        return plainText(summary);
    case Format::Json: {
        QJsonArray quoteList;
        // The records carry each held instrument's position, in the same order as the quotes.
        const QList<QStringList> quoteTexts = quotes(properties);
        const QList<QVariantMap> quoteRecords = records(properties, u"QuoteRecords"_s);
        for (qsizetype i = 0; i < quoteTexts.size(); ++i) {
            const QStringList& quote = quoteTexts.at(i);
            if (quote.size() < 5)
                continue;
            QJsonObject entry{{u"symbol"_s, plainText(quote.at(0))},
                              {u"name"_s, plainText(quote.at(1))},
                              {u"price"_s, plainText(quote.at(2))},
                              {u"change"_s, plainText(quote.at(3))},
                              {u"direction"_s, plainText(quote.at(4))}};
            if (quoteRecords.size() == quoteTexts.size() && quoteRecords.at(i).contains(u"value"_s)) {
                for (const QString& key : {u"value"_s, u"dayChange"_s, u"dayChangeDirection"_s})
                    entry.insert(key, plainText(quoteRecords.at(i).value(key).toString()));
            }
            quoteList.append(entry);
        }
        QJsonObject object{{u"summary"_s, plainText(summary)},
                           {u"symbol"_s, plain(u"Symbol"_s)},
                           {u"price"_s, plain(u"PriceText"_s)},
                           {u"subtitle"_s, plain(u"Subtitle"_s)},
                           {u"direction"_s, direction},
                           {u"ticker"_s, plain(u"TickerText"_s)},
                           {u"quotes"_s, quoteList},
                           {u"error"_s, plain(u"LastError"_s)},
                           {u"refreshedAt"_s, plain(u"LastRefreshAt"_s)},
                           {u"refreshInterval"_s, properties.value(u"RefreshInterval"_s).toInt()},
                           {u"nextRefreshAt"_s, plain(u"NextRefreshAt"_s)}};
        // The ticker's settings, where the instance publishes them.
        if (properties.contains(u"TickerEnabled"_s))
            object.insert(u"tickerEnabled"_s, properties.value(u"TickerEnabled"_s).toBool());
        if (properties.contains(u"TickerWidth"_s))
            object.insert(u"tickerWidth"_s, properties.value(u"TickerWidth"_s).toInt());
        if (properties.contains(u"TickerSpeed"_s))
            object.insert(u"tickerSpeed"_s, properties.value(u"TickerSpeed"_s).toDouble());
        // The rising colour and the positions' totals, where the instance publishes them.
        if (properties.contains(u"RisingColour"_s))
            object.insert(u"risingColour"_s, plain(u"RisingColour"_s));
        if (properties.contains(u"PortfolioTotals"_s)) {
            QJsonArray totals;
            for (const QVariantMap& total : records(properties, u"PortfolioTotals"_s)) {
                QJsonObject entry;
                for (const QString& key :
                     {u"unit"_s, u"value"_s, u"dayChange"_s, u"dayChangePercent"_s, u"direction"_s})
                    entry.insert(key, plainText(total.value(key).toString()));
                totals.append(entry);
            }
            object.insert(u"portfolio"_s, totals);
        }
        return compact(object);
    }
    case Format::Waybar:
        return compact(QJsonObject{
            {u"text"_s, pangoText(summary)}, {u"tooltip"_s, details(properties)}, {u"class"_s, direction}});
    case Format::I3blocks: {
        // Full text, short text, colour.
        const QString shortText = plain(u"Symbol"_s) + u' ' + plain(u"PriceText"_s);
        return plainText(summary) + u'\n' + shortText.trimmed() + u'\n' + directionColor(properties);
    }
    case Format::Polybar:
        return colouredSummary(properties, u"%{F%1}"_s, u"%{F-}"_s, polybarText);
    case Format::Tmux:
        return colouredSummary(properties, u"#[fg=%1]"_s, u"#[default]"_s, tmuxText);
    case Format::Genmon:
        return genmon(properties);
    case Format::Lxqt: {
        // LXQt's custom-command plugin shows the text on a tool button, where "&" marks a shortcut.
        return plainText(summary).replace(u'&', u"&&"_s);
    }
    }
    return plainText(summary);
}

QString renderNotRunning(Format format)
{
    if (format != Format::Genmon)
        return {};
    // A click starts it.
    return u"<txt>Quayline</txt>\n<tool>"_s +
           pangoText(QCoreApplication::translate("StatusCommand", "Quayline is not running.")) +
           u"</tool>\n<txtclick>quayline</txtclick>"_s;
}

int run(const QString& serviceName, Format format, const RunOptions& options)
{
    registerBusTypes();
    QDBusConnection connection = QDBusConnection::sessionBus();
    const auto notRunning = [format] {
        if (const QString output = renderNotRunning(format); !output.isEmpty())
            print(output);
        printError(QCoreApplication::translate("StatusCommand", "Quayline is not running."));
        return 1;
    };
    if (!connection.isConnected())
        return notRunning();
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

} // namespace quayline

#include "StatusCommand.moc"
