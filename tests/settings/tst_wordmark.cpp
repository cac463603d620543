// The header wordmark with the brand image installed next to the program.

#include "settings/QuaylineWordmark.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

class TestWordmark : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void imageScaledIntoFrame();

private:
    QString m_brandFolder;
};

void TestWordmark::initTestCase()
{
    // This program has a folder of its own, so the image never reaches the other settings tests.
    m_brandFolder = QDir(QCoreApplication::applicationDirPath()).filePath(u"Brand"_s);
    QVERIFY(QDir().mkpath(m_brandFolder));
    QImage image(2400, 400, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(0, 0, 2400, 400, Qt::white);
    QVERIFY(image.save(QDir(m_brandFolder).filePath(u"quayline_wordmark_reverse_2400.png"_s)));
}

void TestWordmark::cleanupTestCase()
{
    QDir(m_brandFolder).removeRecursively();
}

void TestWordmark::imageScaledIntoFrame()
{
    QuaylineWordmark wordmark;
    QVERIFY(wordmark.showsImage());
    QCOMPARE(wordmark.size(), QSize(236, 52));
    QVERIFY(wordmark.text().isEmpty());
    QCOMPARE(wordmark.accessibleName(), u"Quayline"_s);
    // 6:1, fitted to the frame's width.
    const QPixmap pixmap = wordmark.pixmap();
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(236, 39));
}

QTEST_MAIN(TestWordmark)
#include "tst_wordmark.moc"
