/*
 * Checks two things about the preferences file on disk. First, QSettingsPreferencesBackend writes
 * the same bytes QSettings writes, and reads them back as the same value. Second, a tampered value
 * in a form the application never writes is set aside instead of decoded. readableFile builds one
 * reference file holding every preference, and withLine swaps or adds a single raw line in it.
 * escapedVariant, nestedLists, hugeByteArray and randomBytes build hostile variant payloads for
 * those lines. Files gives each reader its own path, and the tamper test writes through a
 * write-behind backend, so it must wait for the store before reading bytes.
 */
#include "TestSupport.h"
#include "platform/IniPreferencesFormat.h"
#include "platform/WriteBehindPreferencesBackend.h"
#include "state/AppSettingsStore.h"

#include <QDataStream>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file compares unequal to any
// non-empty content instead of failing here.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper, not from the calling test, so the caller carries
// on after a failed write while the failure is still recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// QSettings keeps what it read of a file by the file's name, in the whole process: each reader here
// gets a copy of its own, so that what it reports is what it made of the bytes.
class Files {
public:
    QString copyOf(const QByteArray& bytes)
    {
        // The counter is shared with fresh, so a copy and a fresh path never get the same name
        // within one Files object.
        const QString path = m_folder.filePath(u"file-%1.ini"_s.arg(++m_count));
        writeFile(path, bytes);
        return path;
    }
    // Only a name: nothing exists at the path until a writer creates it.
    QString fresh() { return m_folder.filePath(u"file-%1.ini"_s.arg(++m_count)); }

private:
    // Removed with its contents when the Files object goes out of scope at the end of a test row.
    QTemporaryDir m_folder;
    int m_count = 0;
};

// A value as the INI writer escapes bytes of a "@Variant(": every byte as a hexadecimal escape.
QByteArray escapedVariant(const QByteArray& stream)
{
    QByteArray text = "@Variant(";
    for (const char byte : stream)
        text += "\\x" + QByteArray::number(uchar(byte), 16);
    return text + ')';
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes;
    // QDataStream writes big-endian by default, so 1 becomes the bytes 00 00 00 01.
    QDataStream(&bytes, QIODevice::WriteOnly) << value;
    return bytes;
}

// A list holding a list holding … `depth` deep, as a 4.0 stream (type 9, then a count of one).
QByteArray nestedLists(int depth)
{
    // Eight bytes per level: a four-byte type id followed by a four-byte element count of one.
    QByteArray level = bigEndian(QMetaType::QVariantList) + bigEndian(1);
    QByteArray stream;
    // Room for every level plus the innermost Int's eight bytes of type and value, for example
    // 50000 levels give 400008 bytes.
    stream.reserve(level.size() * depth + 8);
    for (int i = 0; i < depth; ++i)
        stream += level;
    // The innermost element is an Int holding 7, so the stream is complete and well formed except
    // for its depth.
    return stream + bigEndian(QMetaType::Int) + bigEndian(7);
}

// A byte array that declares 2 GiB and holds four bytes.
QByteArray hugeByteArray()
{
    // A type id, then the declared length 0x7FFFFFFF, then only four bytes of content, so a reader
    // sized by the declared length asks for far more than the stream holds.
    return bigEndian(QMetaType::QByteArray) + bigEndian(0x7FFFFFFF) + "abcd";
}

QByteArray randomBytes(int size)
{
    // The constant seed gives the same 4096 bytes on every run, so a failure in the random row can
    // be reproduced.
    QRandomGenerator generator(20);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Every preference, readable, as QSettings writes them.
QByteArray readableFile()
{
    // The static lambda runs once per process, and each later call returns the same bytes.
    static const QByteArray bytes = [] {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"readable.ini"_s);
        {
            // The inner scope destroys QSettings, which writes the file before fileBytes reads it.
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(u"headlineInstrumentID"_s, u"gold"_s);
            settings.setValue(u"installID"_s, u"7D4C5B8E-2F3A-4B1C-9D6E-0A1B2C3D4E5F"_s);
            settings.setValue(u"lastAutomaticUpdateCheckAt"_s,
                              QDateTime(QDate(2026, 12, 1), QTime(8, 30), Qt::UTC));
            settings.setValue(u"priceAlerts"_s,
                              QByteArray(R"([{"direction":"above","id":"A1","instrumentID":"gold",)"
                                         R"("targetPrice":2400.5}])"));
            settings.setValue(u"quoteTickerScrollEnabled"_s, true);
            settings.setValue(u"quoteTickerWidth"_s, 140.0);
            settings.setValue(u"refreshIntervalSeconds"_s, 300.0);
            settings.setValue(u"selectedInstrumentIDs"_s, QStringList{u"brent"_s, u"gold"_s});
        }
        // Read while folder still exists; the directory and file are deleted when the lambda
        // returns.
        return fileBytes(path);
    }();
    return bytes;
}

QByteArray withLine(const QByteArray& key, const QByteArray& value)
{
    QList<QByteArray> lines = readableFile().split('\n');
    const QByteArray prefix = key + '=';
    bool replaced = false;
    for (QByteArray& line : lines) {
        // The equals sign in the prefix keeps a key that merely begins with the same letters from
        // being replaced.
        if (line.startsWith(prefix)) {
            line = prefix + value;
            replaced = true;
        }
    }
    // With no line for the key, the new line goes after the first line, which in a QSettings INI
    // file is the "[General]" header, so it sits among the top-level keys.
    if (!replaced)
        lines.insert(1, prefix + value);
    return lines.join('\n');
}

std::shared_ptr<WriteBehindPreferencesBackend> writeBehind(const QString& path)
{
    // The write-behind backend gets a factory, not a backend; the path is captured by value so the
    // factory does not depend on this call's argument.
    return std::make_shared<WriteBehindPreferencesBackend>(
        [path] { return std::make_unique<QSettingsPreferencesBackend>(path); });
}

} // namespace

// QTest runs each slot once per row of the table that its _data slot fills.
class TestPreferencesFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writtenAsQSettingsWrites_data();
    void writtenAsQSettingsWrites();
    void tamperedValuesAreSetAside_data();
    void tamperedValuesAreSetAside();
};

void TestPreferencesFile::writtenAsQSettingsWrites_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("text") << u"headlineInstrumentID"_s << QVariant(u"gold"_s);
    // A null QString, to see how an empty value is written and what type it reads back as.
    QTest::newRow("empty text") << u"headlineInstrumentID"_s << QVariant(QString());
    QTest::newRow("text with separators")
        << u"headlineInstrumentID"_s << QVariant(u"a;b,c=d \"q\" back\\slash"_s);
    QTest::newRow("text with outer spaces") << u"headlineInstrumentID"_s << QVariant(u"  spaced  "_s);
    QTest::newRow("text with controls")
        << u"headlineInstrumentID"_s << QVariant(u"a\nb\tc\rd"_s + QChar(0) + u"1e"_s + QChar(0x1B));
    QTest::newRow("text beyond Latin-1") << u"headlineInstrumentID"_s << QVariant(u"Öl – €, 😀"_s);
    // Text starting with "@" has to be escaped when written, or it would read back as an encoded
    // @Variant.
    QTest::newRow("text starting with @") << u"headlineInstrumentID"_s << QVariant(u"@Variant(x)"_s);
    QTest::newRow("empty list") << u"selectedInstrumentIDs"_s << QVariant(QStringList());
    QTest::newRow("one-element list") << u"selectedInstrumentIDs"_s << QVariant(QStringList{u"gold"_s});
    QTest::newRow("list") << u"selectedInstrumentIDs"_s
                          << QVariant(QStringList{u"a,b"_s, u" c "_s, u"@d"_s, QString(), u"é"_s});
    QTest::newRow("number") << u"refreshIntervalSeconds"_s << QVariant(3600.0);
    QTest::newRow("fraction") << u"quoteTickerWidth"_s << QVariant(259.5);
    QTest::newRow("tiny number") << u"quoteTickerWidth"_s << QVariant(1e-7);
    QTest::newRow("boolean") << u"quoteTickerScrollEnabled"_s << QVariant(true);
    QTest::newRow("alert bytes") << u"priceAlerts"_s
                                 << QVariant(QByteArray(R"([{"direction":"above","targetPrice":1.5}])"));
    // Includes a NUL, bytes above 0x7f and the characters ")(\\x1", which look like the syntax of
    // an escaped variant.
    QTest::newRow("binary bytes") << u"priceAlerts"_s << QVariant(QByteArray("\0\x01\x7f\x80\xff)(\\x1", 11));
    const QDate day(2026, 12, 13);
    const QTime time(20, 15, 30, 250);
    QTest::newRow("date-time in UTC")
        << u"lastAutomaticUpdateCheckAt"_s << QVariant(QDateTime(day, time, Qt::UTC));
    // The local, offset and zone rows use one key and the same wall-clock time under three time
    // specs.
    QTest::newRow("local date-time") << u"lastManualUpdateCheckAt"_s << QVariant(QDateTime(day, time));
    QTest::newRow("date-time with offset")
        << u"lastManualUpdateCheckAt"_s << QVariant(QDateTime(day, time, Qt::OffsetFromUTC, 3600));
    QTest::newRow("date-time in a zone")
        << u"lastManualUpdateCheckAt"_s << QVariant(QDateTime(day, time, QTimeZone("Europe/Berlin")));
    // The slash puts the key inside a group, as the keys of set-aside alerts are.
    QTest::newRow("grouped key") << u"unreadablePriceAlerts/20260101T000000000Z"_s
                                 << QVariant(QByteArray("[{]"));
    // A space, a non-ASCII letter and a percent sign, each of which must be escaped in an INI key.
    QTest::newRow("key to escape") << u"a b/ü%"_s << QVariant(u"x"_s);
    // A group that is literally named General must stay apart from the top-level keys QSettings
    // writes under [General].
    QTest::newRow("general group") << u"General/key"_s << QVariant(u"x"_s);
}

// What this application writes is byte for byte what QSettings writes, so that an older build reads
// it; what QSettings wrote reads back as the very value QSettings itself reads from it.
void TestPreferencesFile::writtenAsQSettingsWrites()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    Files files;

    const QString byQt = files.fresh();
    {
        QSettings settings(byQt, QSettings::IniFormat);
        // Destroying QSettings at the end of this scope writes the file.
        settings.setValue(key, value);
    }
    const QString byUs = files.fresh();
    {
        QSettingsPreferencesBackend backend(byUs);
        backend.setValue(key, value);
        // The backend is synced explicitly so the file is on disk before its bytes are compared.
        backend.sync();
    }
    const QByteArray written = fileBytes(byQt);
    QCOMPARE(fileBytes(byUs), written);

    // Each reader gets its own copy of the same bytes, so neither can answer from what it cached
    // while writing.
    const QVariant readByQt = QSettings(files.copyOf(written), QSettings::IniFormat).value(key);
    const QVariant readByUs = QSettingsPreferencesBackend(files.copyOf(written)).value(key);
    // Type is checked on its own so that a type mismatch is reported as such, not only as unequal
    // values.
    QCOMPARE(readByUs.typeId(), readByQt.typeId());
    QCOMPARE(readByUs, readByQt);
}

void TestPreferencesFile::tamperedValuesAreSetAside_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("tampered");

    QTest::newRow("selection: lists nested 50000 deep")
        << "selectedInstrumentIDs"_ba << escapedVariant(nestedLists(50'000));
    QTest::newRow("alerts: a byte array declaring 2 GiB")
        << "priceAlerts"_ba << escapedVariant(hugeByteArray());
    QTest::newRow("headline: random bytes") << "headlineInstrumentID"_ba << escapedVariant(randomBytes(4096));
    // "@Variant(" is nine characters, so sliced(9) keeps only the escapes and the closing
    // parenthesis, and the row becomes "@DateTime(" followed by the nested-list payload.
    QTest::newRow("update time: lists in a date-time")
        << "lastManualUpdateCheckAt"_ba
        << "@DateTime(" + escapedVariant(nestedLists(50'000)).sliced(9);
    // No preference uses this key, so every preference should load just as it does from the
    // readable file.
    QTest::newRow("unused key: lists nested 50000 deep")
        << "somethingElse"_ba << escapedVariant(nestedLists(50'000));
    // The hostile value is the second element of a comma-separated list, not the whole value.
    QTest::newRow("a list element: lists nested 50000 deep") << "quoteStripPositions"_ba
                                                             << "a, " + escapedVariant(nestedLists(50'000));
}

// A value of a form the application never writes is not decoded: the application starts with every
// readable preference, the value is kept aside as it stood, and the next write leaves a file that no
// reader has to decode it from.
void TestPreferencesFile::tamperedValuesAreSetAside()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, tampered);
    Files files;
    // The tampered line replaces the key's readable line, or is added when the readable file has
    // none.
    const QString path = files.copyOf(withLine(key, tampered));

    PreferenceValues expected;
    {
        const QString readable = files.copyOf(readableFile());
        // Loaded from an untouched copy, this is what each preference must read as wherever the
        // tampering does not reach.
        expected = AppSettingsStore(std::make_shared<QSettingsPreferencesBackend>(readable)).load();
    }
    // These checks show that the reference really holds the list, the one alert and a valid time,
    // so the comparisons below are not between two defaults.
    QCOMPARE(expected.textList(Preference::SelectedInstrumentIDs), (QStringList{u"brent"_s, u"gold"_s}));
    QCOMPARE(expected.priceAlerts().size(), 1);
    QVERIFY(expected[Preference::LastAutomaticUpdateCheckAt].toDateTime().isValid());

    const auto backend = writeBehind(path);
    AppSettingsStore store(backend);
    const PreferenceValues loaded = store.load();
    // Each preference in the schema is checked: the tampered one falls back to its default, and
    // all others match the reference.
    for (size_t row = 0; row < preferenceCount; ++row) {
        const auto preference = Preference(row);
        const PreferenceEntry& entry = PreferenceSchema::entry(preference);
        if (entry.key == QLatin1StringView(key)) {
            // Alerts are compared through priceAlerts() rather than through the indexing operator.
            if (preference == Preference::PriceAlerts)
                QVERIFY(loaded.priceAlerts().isEmpty());
            else
                QCOMPARE(loaded[preference], entry.defaultValue());
        } else if (preference == Preference::PriceAlerts) {
            QCOMPARE(loaded.priceAlerts(), expected.priceAlerts());
        } else {
            QCOMPARE(loaded[preference], expected[preference]);
        }
    }
    // The set-aside key is the unreadable group, a slash, then the raw key as it appeared in the
    // file.
    const QString aside = QString(IniPreferencesFormat::unreadableGroup) + u'/' + QString::fromLatin1(key);
    QCOMPARE(backend->value(aside).toByteArray(), tampered);
    // The key itself is gone, so the next load does not meet the tampered value again.
    QVERIFY(!backend->contains(QString::fromLatin1(key)));

    // The next write keeps the value aside as plain bytes, which every reader takes as they are.
    PreferenceValues changed = loaded;
    // Any change causes a write; the width is a plain number that no tampered row touches.
    changed[Preference::QuoteTickerWidth] = 200.0;
    QVERIFY(store.persist(changed));
    // A write-behind store may return before the file is written, so the test waits before reading
    // the bytes.
    backend->waitUntilStored();
    const QByteArray rewritten = fileBytes(path);
    // The bytes kept aside still spell "@Variant(", but only inside "@ByteArray(".
    for (const QByteArray& line : rewritten.split('\n')) {
        // A line with no '=' gives indexOf -1, so mid(0) takes the whole line, for example the
        // "[General]" header.
        QByteArray value = line.mid(line.indexOf('=') + 1);
        // Drops one leading quote, which QSettings may put around a value.
        if (value.startsWith('"'))
            value.remove(0, 1);
        if (value.contains("@Variant("))
            QVERIFY2(value.startsWith("@ByteArray("), line.left(80).constData());
        // The date-time row wrote the key with a date-time form, and no line may still start that
        // way.
        QVERIFY2(!line.startsWith(key + "=@DateTime("), line.left(80).constData());
    }
    // Plain QSettings reads the set-aside value back as the same bytes and sees the new width.
    QSettings olderReader(files.copyOf(rewritten), QSettings::IniFormat);
    QCOMPARE(olderReader.value(aside).toByteArray(), tampered);
    QCOMPARE(olderReader.value(u"quoteTickerWidth"_s).toDouble(), 200.0);
    // The application's own backend reads the set-aside value back as the same bytes too.
    QCOMPARE(QSettingsPreferencesBackend(files.copyOf(rewritten)).value(aside).toByteArray(), tampered);
}

QTEST_GUILESS_MAIN(TestPreferencesFile)
#include "tst_preferencesfile.moc"
