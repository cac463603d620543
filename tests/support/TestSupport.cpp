/*
 * Helpers shared by the tests: temporary preferences files, a fixed environment, AppState
 * dependencies aimed at a local server, and builders for the JSON records the service sends.
 * testDependencies ties them together: it opens the temporary preferences, puts the base URL into
 * QUAYLINE_API_BASE_URL, and uses short timeouts for all three HTTP clients.
 */
#include "TestSupport.h"

using namespace Qt::StringLiterals;

namespace quayline {

TemporaryPreferences::TemporaryPreferences() = default;

std::shared_ptr<QSettingsPreferencesBackend> TemporaryPreferences::open() const
{
    // Each call makes a new backend over the same path, so a second AppState reads what the first
    // one stored.
    return std::make_shared<QSettingsPreferencesBackend>(path());
}

EnvironmentSource environmentWith(const std::map<QString, QString>& variables)
{
    // The map is copied into the lambda; each call builds a new environment holding only those
    // variables and none of the process's own.
    return [variables] {
        QProcessEnvironment environment;
        for (const auto& [name, value] : variables)
            environment.insert(name, value);
        return environment;
    };
}

AppStateDependencies testDependencies(const TemporaryPreferences& preferences, const QUrl& baseURL,
                                      std::shared_ptr<RecordingNotifier> notifier)
{
    AppStateDependencies dependencies;
    dependencies.preferences = preferences.open();
    dependencies.environment = environmentWith({{u"QUAYLINE_API_BASE_URL"_s, baseURL.toString()}});
    // A notifier passed in by the test is kept, so the test can inspect what was posted; otherwise
    // a new one is made.
    dependencies.notifier = notifier ? notifier : std::make_shared<RecordingNotifier>();
    // The same two values, 2000 and 4000 milliseconds, serve the provider, update-check and
    // update-install clients.
    const HttpTimeouts quick{std::chrono::milliseconds(2000), std::chrono::milliseconds(4000)};
    dependencies.providerTimeouts = quick;
    dependencies.updateCheckTimeouts = quick;
    dependencies.updateInstallTimeouts = quick;
    dependencies.minimumRefreshSleep = std::chrono::milliseconds(0);
    return dependencies;
}

QStringList instrumentIDs(const QList<Instrument>& instruments)
{
    QStringList ids;
    for (const Instrument& instrument : instruments)
        ids.append(instrument.id);
    return ids;
}

namespace Wire {

QByteArray instrument(const QString& id, const QString& name, const QString& symbol)
{
    // An empty name or symbol is filled from the id: id gold gives name "Name of gold" and symbol
    // GOLD.
    const QString shownName = name.isEmpty() ? u"Name of "_s + id : name;
    const QString shownSymbol = symbol.isEmpty() ? id.toUpper() : symbol;
    return QStringLiteral(
               R"({"id":"%1","symbol":"%2","name":"%3","icon":"chart","unit":"USD",)"
               R"("category":"metals","description":"d","provider":"Feed","enabledByDefault":false})")
        .arg(id, shownSymbol, shownName)
        .toUtf8();
}

QByteArray quote(const QString& id, const QByteArray& price, const QByteArray& previousClose,
                 const QString& name)
{
    QByteArray entry = instrument(id, name);
    // Drops the instrument object's closing brace, so the quote fields are added to the same
    // object.
    entry.chop(1);
    return entry + R"(,"price":)" + price + R"(,"previousClose":)" + previousClose +
           R"(,"fetchedAt":"2026-06-01T12:00:00Z","sourceName":null})";
}

QByteArray bootstrap(const QList<QByteArray>& instruments, const QList<QByteArray>& quotes,
                     const QStringList& selected, double refreshSeconds, const QString& installID)
{
    QByteArrayList ids;
    // Each selected id is wrapped in double quotes, and the ids are joined with commas inside the
    // selectedInstrumentIds array.
    for (const QString& id : selected)
        ids.append('"' + id.toUtf8() + '"');
    return R"({"nextClientRefreshSeconds":)" + QByteArray::number(refreshSeconds) + R"(,"installId":")" +
           installID.toUtf8() + R"(","selectedInstrumentIds":[)" + ids.join(',') + R"(],"instruments":[)" +
           QByteArrayList(instruments).join(',') + R"(],"quotes":[)" + QByteArrayList(quotes).join(',') +
           "]}";
}

} // namespace Wire

} // namespace quayline
