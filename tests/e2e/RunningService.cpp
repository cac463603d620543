/*
 * Runs the service binary on port 0, with its database and releases folder inside a temporary
 * directory. The base URL comes from the "listening on" line the service prints to its merged
 * output. Stopping sends terminate and falls back to kill. Restart keeps the same directory, so
 * the database survives.
 */
#include "RunningService.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

RunningService::RunningService(const QStringList& extraArguments)
    : m_extraArguments(extraArguments)
{
    // The releases folder is created before launch because the service is given its path through
    // --releases.
    QDir(m_directory.path()).mkpath(u"releases"_s);
    launch();
}

RunningService::~RunningService()
{
    stop();
}

bool RunningService::launch()
{
    // The URL is cleared first, so isRunning() reports false if this launch fails.
    m_baseURL = QUrl();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QString::fromUtf8(QUAYLINE_SERVICE_PATH),
                    QStringList{u"--host"_s, u"127.0.0.1"_s, u"--port"_s, u"0"_s, u"--db"_s, databasePath(),
                                u"--releases"_s, releasesPath()} +
                        m_extraArguments);
    if (!m_process.waitForStarted(5000))
        return false;
    static const QRegularExpression listening(u"quayline-service listening on (\\S+)"_s);
    const QDeadlineTimer deadline(10000);
    // The whole accumulated output is searched, not only the last read, so a line split across
    // reads still matches. The loop gives up after ten seconds, or as soon as the process exits.
    while (!deadline.hasExpired()) {
        m_process.waitForReadyRead(100);
        m_output += QString::fromUtf8(m_process.readAll());
        const QRegularExpressionMatch match = listening.match(m_output);
        if (match.hasMatch()) {
            m_baseURL = QUrl(match.captured(1));
            return true;
        }
        if (m_process.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

void RunningService::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The process gets five seconds to exit after terminate before it is killed.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool RunningService::restart()
{
    stop();
    m_output.clear();
    return launch();
}
