#pragma once

#include "platform/Notifier.h"
#include "platform/QSettingsPreferencesBackend.h"
#include "state/AppState.h"

#include <QCoroTask>
#include <QDateTime>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QUrl>
#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace quayline {

// Preferences in an INI file inside a temporary folder, never the user's own.
class TemporaryPreferences {
public:
    TemporaryPreferences();
    QString path() const { return m_directory.filePath(QStringLiteral("preferences.ini")); }
    // A fresh backend over the same file, as a new launch would see it.
    std::shared_ptr<QSettingsPreferencesBackend> open() const;

private:
    QTemporaryDir m_directory;
};

// Preferences over another backend that count the writes and syncs that reach it.
class CountingPreferences final : public PreferencesBackend {
public:
    explicit CountingPreferences(std::shared_ptr<PreferencesBackend> backend)
        : m_backend(std::move(backend))
    {
    }
    QVariant value(const QString& key) const override { return m_backend->value(key); }
    void setValue(const QString& key, const QVariant& value) override
    {
        writtenKeys.append(key);
        m_backend->setValue(key, value);
    }
    void remove(const QString& key) override
    {
        writtenKeys.append(key);
        m_backend->remove(key);
    }
    bool contains(const QString& key) const override { return m_backend->contains(key); }
    QStringList childKeys(const QString& group) const override { return m_backend->childKeys(group); }
    void sync() override
    {
        ++syncs;
        m_backend->sync();
    }

    // Every key set or removed, in order.
    QStringList writtenKeys;
    int syncs = 0;

private:
    std::shared_ptr<PreferencesBackend> m_backend;
};

// Records what would have been shown.
class RecordingNotifier final : public Notifier {
public:
    struct Posted {
        QString identifier;
        QString title;
        QString body;
    };
    void requestAuthorization() override { ++authorizationRequests; }
    void post(const QString& identifier, const QString& title, const QString& body) override
    {
        posted.append({identifier, title, body});
    }
    int authorizationRequests = 0;
    QList<Posted> posted;
};

// A clock that moves only when told to.
struct ManualClock {
    std::shared_ptr<QDateTime> now =
        std::make_shared<QDateTime>(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
    Clock clock() const
    {
        auto shared = now;
        return [shared] {
            return *shared;
        };
    }
    void advance(qint64 milliseconds) const { *now = now->addMSecs(milliseconds); }
};

// An environment holding exactly the given variables.
EnvironmentSource environmentWith(const std::map<QString, QString>& variables);

// Dependencies for a state under test: temporary preferences, a recording notifier, a service at
// `baseUrl`, short timeouts and no minimum refresh sleep.
AppStateDependencies testDependencies(const TemporaryPreferences& preferences, const QUrl& baseURL,
                                      std::shared_ptr<RecordingNotifier> notifier = nullptr);

namespace detail {
template <typename T>
QCoro::Task<> driveTask(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error, bool& done,
                        QEventLoop& loop)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> driveVoidTask(QCoro::Task<> task, std::exception_ptr& error, bool& done,
                                   QEventLoop& loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

// Runs a task to completion in a nested event loop and returns its result or rethrows what it threw.
// (QCoro::waitFor would wait forever on a task that throws.)
template <typename T> T runTask(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    detail::driveTask(std::move(task), result, error, done, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void runTask(QCoro::Task<>&& task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    detail::driveVoidTask(std::move(task), error, done, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

// The ids of instruments, in order.
QStringList instrumentIDs(const QList<Instrument>& instruments);

// JSON texts of service records, for building bodies in tests.
namespace Wire {
QByteArray instrument(const QString& id, const QString& name = QString(), const QString& symbol = QString());
QByteArray quote(const QString& id, const QByteArray& price, const QByteArray& previousClose = "null",
                 const QString& name = QString());
QByteArray bootstrap(const QList<QByteArray>& instruments, const QList<QByteArray>& quotes,
                     const QStringList& selected, double refreshSeconds = 300,
                     const QString& installID = QStringLiteral("INSTALL-1"));
} // namespace Wire

} // namespace quayline
