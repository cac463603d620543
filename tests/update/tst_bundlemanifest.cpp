/*
 * Checks that BundleManifest::fromJson sorts entries by path while keeping entries that share a
 * path in the order the manifest lists them, that the sorted result survives a toJson round trip
 * unchanged, and that differences reports a path listed twice. The helper builds manifests of link
 * entries whose target "t<i>" records each entry's original position, so the test can read the
 * input order back from the sorted entries.
 */
#include "update/BundleManifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// A manifest of links named paths[i] -> "t<i>", in that order.
QByteArray manifestOfLinks(const QStringList& paths)
{
    QJsonArray entries;
    for (qsizetype i = 0; i < paths.size(); ++i)
        entries.append(
            QJsonObject{{u"path"_s, paths[i]}, {u"type"_s, u"link"_s}, {u"target"_s, u"t%1"_s.arg(i)}});
    return QJsonDocument(QJsonObject{{u"format"_s, 1}, {u"entries"_s, entries}})
        .toJson(QJsonDocument::Compact);
}
} // namespace

class TestBundleManifest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void repeatedPathsKeepTheirOrder_data();
    void repeatedPathsKeepTheirOrder();
};

void TestBundleManifest::repeatedPathsKeepTheirOrder_data()
{
    QTest::addColumn<QStringList>("paths");

    // Long enough that an unstable sort reorders equal paths.
    QTest::newRow("one path seventeen times") << QStringList(17, u"Quayline.app/x"_s);
    QStringList mixed;
    for (int i = 0; i < 40; ++i)
        mixed.append(i % 3 == 0 ? u"Quayline.app/Info.plist"_s : u"Quayline.app/%1"_s.arg(i % 7));
    QTest::newRow("repeats among other paths") << mixed;
}

void TestBundleManifest::repeatedPathsKeepTheirOrder()
{
    QFETCH(QStringList, paths);

    const BundleManifest manifest = BundleManifest::fromJson(manifestOfLinks(paths));
    // Sorted by path; entries sharing a path stay in the order the manifest lists them.
    const QList<BundleManifest::Entry>& entries = manifest.entries();
    QCOMPARE(entries.size(), paths.size());
    for (qsizetype i = 1; i < entries.size(); ++i) {
        QVERIFY(entries[i - 1].path <= entries[i].path);
        // target.mid(1) drops the leading "t" to recover the original index, and the comparison is
        // numeric: t3 before t12 compares 3 < 12, where comparing the text would put "t12" first.
        if (entries[i - 1].path == entries[i].path)
            QVERIFY(entries[i - 1].target.mid(1).toInt() < entries[i].target.mid(1).toInt());
    }
    // Feeding toJson back into fromJson must give the same list, duplicates and their order
    // included.
    QCOMPARE(BundleManifest::fromJson(manifest.toJson()).entries(), entries);
    // The duplicate is reported even when the manifest is compared with itself, so the check does
    // not depend on the other manifest differing.
    QVERIFY(manifest.differences(manifest).contains(u"the manifest lists a path twice"_s));
}

QTEST_GUILESS_MAIN(TestBundleManifest)
#include "tst_bundlemanifest.moc"
