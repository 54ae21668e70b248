/*
 * Compares VaultText::graphemeCount with the expected number of visible characters for plain text,
 * combining marks, joined emoji and flags. Qt Test calls counts once for every row that
 * counts_data adds, and the column names given there must match those fetched with QFETCH.
 */
#include "vault/VaultText.h"

#include <QTest>

// Counts of user-perceived characters, as the 12-character password minimum and the 30-character name
// limit count them.
class GraphemeCount : public QObject {
    Q_OBJECT
private slots:
    void counts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("ASCII") << QStringLiteral("abc 12") << 6;
        QTest::newRow("Chinese") << QStringLiteral("一二三四五六七八九十百千") << 12;
        QTest::newRow("decomposed e acute") << QStringLiteral("e\u0301") << 1;
        // Four people and three zero-width joiners, seven code points in all, are one character.
        QTest::newRow("family emoji") << QStringLiteral("👨‍👩‍👧‍👦") << 1;
        QTest::newRow("skin tone") << QStringLiteral("👍🏽") << 1;
        QTest::newRow("flag") << QStringLiteral("🇨🇳") << 1;
        QTest::newRow("two flags") << QStringLiteral("🇨🇳🇯🇵") << 2;
        QTest::newRow("flag after an emoji") << QStringLiteral("😀🇨🇳") << 2;
        QTest::newRow("flag after a family") << QStringLiteral("👨‍👩‍👧‍👦🇨🇳") << 2;
        QTest::newRow("two flags after an emoji") << QStringLiteral("😀🇨🇳🇯🇵") << 3;
        // Regional indicators pair up from the left: emoji, flag, leftover indicator, so 3.
        QTest::newRow("a lone regional indicator after a flag") << QStringLiteral("😀🇨🇳🇯") << 3;
        QTest::newRow("flag after a letter") << QStringLiteral("a🇨🇳b") << 3;
    }
    void counts()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(VaultText::graphemeCount(text), count);
    }
};

QTEST_GUILESS_MAIN(GraphemeCount)
#include "tst_grapheme_count.moc"
