// A whole preferences file, read through the real backend the application uses (its own bounded
// reader of the INI form: values of any form, "@Variant(...)" included, are safe to feed). Every
// preference is read; plain values come back finite and in range, and an alert list that cannot be read
// is set aside byte for byte: after the store has synced, a fresh reader of the file finds the very same
// value under "unreadablePriceAlerts/".

#include "FuzzCheck.h"

#include "marketdata/ServiceLimits.h"
#include "net/AppError.h"
#include "platform/QSettingsPreferencesBackend.h"
#include "state/AppSettingsStore.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {

const QString asideGroup = u"unreadablePriceAlerts"_s;

QMap<QString, QVariant> asideValues(const QString& path)
{
    const QSettingsPreferencesBackend settings(path);
    QMap<QString, QVariant> values;
    for (const QString& key : settings.childKeys(asideGroup))
        values.insert(key, settings.value(asideGroup + u'/' + key));
    return values;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    return a.typeId() == b.typeId() && a == b;
}

void readEverything(AppSettingsStore& store)
{
    store.textList(Preference::SelectedInstrumentIDs);
    store.text(Preference::HeadlineInstrumentID);
    store.text(Preference::InstallID);
    store.boolean(Preference::QuoteTickerScrollEnabled);
    for (const Preference number : {Preference::RefreshIntervalSeconds, Preference::QuoteTickerWidth})
        FUZZ_CHECK(std::isfinite(store.number(number)), PreferenceSchema::key(number));
    const double width =
        PreferenceSchema::normalizedQuoteTickerWidth(store.number(Preference::QuoteTickerWidth));
    FUZZ_CHECK(width >= PreferenceSchema::minimumQuoteTickerWidth &&
                   width <= PreferenceSchema::maximumQuoteTickerWidth,
               QString::number(width));
    FUZZ_CHECK(PreferenceSchema::normalizedRefreshInterval(store.number(Preference::RefreshIntervalSeconds)) >
                   0,
               QString());
    for (const auto& when : {store.lastAutomaticUpdateCheckAt(), store.lastManualUpdateCheckAt()})
        FUZZ_CHECK(!when || when->isValid(), QString());

    // What the application starts from: every value usable, and writing it back is stable.
    const PreferenceValues values = store.load();
    const double loadedWidth = values.number(Preference::QuoteTickerWidth);
    FUZZ_CHECK(loadedWidth >= PreferenceSchema::minimumQuoteTickerWidth &&
                   loadedWidth <= PreferenceSchema::maximumQuoteTickerWidth,
               QString::number(loadedWidth));
    FUZZ_CHECK(values.number(Preference::RefreshIntervalSeconds) > 0, QString());
    FUZZ_CHECK(ServiceLimits::isValidInstallID(values.text(Preference::InstallID)),
               values.text(Preference::InstallID));
    const QStringList selection = values.textList(Preference::SelectedInstrumentIDs);
    const QSet<QString> selected(selection.begin(), selection.end());
    FUZZ_CHECK(ServiceLimits::boundedSelection(selected) == selected, selection.join(u','));
}

// What the application starts from, written back, is written once and read back the same.
void checkWriteBack(const QString& path)
{
    PreferenceValues values;
    {
        AppSettingsStore store(std::make_shared<QSettingsPreferencesBackend>(path));
        values = store.load();
        store.persist(values);
        FUZZ_CHECK(!store.persist(values), u"the same values were written twice"_s);
    }
    const PreferenceValues reread =
        AppSettingsStore(std::make_shared<QSettingsPreferencesBackend>(path)).load();
    FUZZ_CHECK(reread.priceAlerts() == values.priceAlerts(), QString());
    // (Not the install id: an unusable one becomes a new random one, which a file that cannot be
    // written does not keep.)
    for (const Preference preference :
         {Preference::SelectedInstrumentIDs, Preference::HeadlineInstrumentID,
          Preference::RefreshIntervalSeconds, Preference::QuoteTickerScrollEnabled,
          Preference::QuoteTickerWidth, Preference::QuoteStripShown})
        FUZZ_CHECK(reread[preference] == values[preference], PreferenceSchema::key(preference));
}

void checkAlerts(const QString& path)
{
    QVariant stored;
    {
        AppSettingsStore store(std::make_shared<QSettingsPreferencesBackend>(path));
        readEverything(store);
        stored = store.backend().value(PreferenceSchema::key(Preference::PriceAlerts));
        const auto readable =
            stored.typeId() == QMetaType::QByteArray
                ? fuzz::decoded<DecodingError>([&] { return PriceAlertCodec::decode(stored.toByteArray()); })
                : std::nullopt;
        const QList<PriceAlert> alerts = store.loadPriceAlerts();
        if (readable || !stored.isValid()) {
            FUZZ_CHECK(alerts == readable.value_or(QList<PriceAlert>()), QString());
            return;
        }
        FUZZ_CHECK(alerts.isEmpty(), QString());
    }
    // A copy that the file already holds counts: the store keeps the same bytes only once.
    const QMap<QString, QVariant> after = asideValues(path);
    bool setAside = false;
    for (auto it = after.cbegin(); it != after.cend() && !setAside; ++it)
        setAside = sameValue(it.value(), stored);
    FUZZ_CHECK(setAside, u"the unreadable alert list was not kept as it was: "_s + stored.toString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    static unsigned long long run = 0;
    // A new name each time: QSettings caches files by name.
    const QString path = folder.filePath(u"preferences-%1.ini"_s.arg(++run));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly), file.errorString());
        file.write(fuzz::bytes(data, size));
    }
    checkAlerts(path);
    checkWriteBack(path);
    QFile::remove(path);
    return 0;
}
