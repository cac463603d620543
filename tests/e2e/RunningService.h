#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// A quayline-service process on a free port of 127.0.0.1, with its database in a temporary folder.
// Stopped (SIGTERM, then killed) when destroyed.
class RunningService {
public:
    explicit RunningService(const QStringList& extraArguments = {});
    ~RunningService();
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;

    bool isRunning() const { return m_baseURL.isValid(); }
    QUrl baseURL() const { return m_baseURL; }
    QString databasePath() const { return m_directory.filePath(QStringLiteral("service.sqlite3")); }
    QString releasesPath() const { return m_directory.filePath(QStringLiteral("releases")); }
    // Everything the process wrote, for failure messages.
    QString output() const { return m_output; }

    // Stops the process and starts it again on the same database.
    bool restart();

private:
    bool launch();
    void stop();

    QTemporaryDir m_directory;
    QStringList m_extraArguments;
    QProcess m_process;
    QUrl m_baseURL;
    QString m_output;
};
