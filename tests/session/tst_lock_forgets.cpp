// What a lock leaves behind of the decrypted vault in this process.

#include "SessionFixture.h"

#include "session/ContentWipe.h"
#include "session/VaultSearch.h"

#include <QTest>

class LockForgets : public QObject {
    Q_OBJECT

    static VaultContent namedItems()
    {
        // Comparing character by character would put 10 before 2, so these two names show whether
        // the search sorts numbers by value.
        return contentWith({makeItem(QStringLiteral("银行 2")), makeItem(QStringLiteral("银行 10")),
                            makeItem(QStringLiteral("Mail"))});
    }

private slots:
    void theSearchForgetsTheNamesItSorted_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("lock") << false;
        QTest::newRow("the session ends") << true;
    }

    void theSearchForgetsTheNamesItSorted()
    {
        QFETCH(bool, destroy);
        SessionHarness h;
        h.openWith(namedItems());
        QCOMPARE(h.model->visibleItems().size(), 3);
        // The count is static and not tied to one session, so only a lower bound is checked here;
        // after the lock it has to be exactly 0.
        QVERIFY(VaultSearch::rememberedNameCount() >= 3);
        // Both ways of ending access must clear the names: locking, and destroying the model
        // without a lock.
        if (destroy)
            h.model.reset();
        else
            h.model->lock(true);
        QCOMPARE(VaultSearch::rememberedNameCount(), 0);
        // Still right afterwards.
        QStringList names;
        for (const VaultItem& item : VaultSearch::search(namedItems().items, {}, QString(), {}))
            names << item.name;
        QVERIFY2(names.indexOf(QStringLiteral("银行 2")) < names.indexOf(QStringLiteral("银行 10")),
                 qPrintable(names.join(QLatin1Char(','))));
    }

    void unsharedStringsAreOverwrittenInPlace()
    {
        VaultContent content = namedItems();
        // Built at run time so the text has its own writable buffer, unlike a QStringLiteral. The
        // emoji takes two UTF-16 units, so the length is 14 + 2 = 16.
        content.items[0].password = QString::fromUtf8("correct horse 🐎");
        content.items[0].notes = QStringLiteral("notes").repeated(3);
        content.categories.append(QString::fromUtf8("私人 %1").arg(7));
        // QString copies share one buffer. Overwriting it would also change this copy, so the wipe
        // has to skip the name.
        const QString sharedName = content.items[0].name; // another holder still shows this one
        const qsizetype passwordLength = content.items[0].password.size();

        ContentWipe::overwrite(content);

        const VaultItem& item = content.items.at(0);
        QCOMPARE(item.password, QString(passwordLength, QChar(0)));
        // Five characters repeated three times give 15, and the category "私人 7" below has 4.
        // Lengths stay, only the characters become zero.
        QCOMPARE(item.notes, QString(15, QChar(0)));
        QCOMPARE(content.categories.last(), QString(4, QChar(0)));
        QCOMPARE(item.name, QStringLiteral("银行 2"));
        QCOMPARE(sharedName, QStringLiteral("银行 2"));
    }

    void aSharedListIsLeftToItsOtherHolder()
    {
        VaultContent content = namedItems();
        content.items[0].password = QString::fromUtf8("still shown elsewhere");
        // This copy shares the item list itself, so the wipe must leave the password alone even
        // though the string has no separate holder.
        const VaultContent elsewhere = content;
        ContentWipe::overwrite(content);
        QCOMPARE(elsewhere.items.at(0).password, QStringLiteral("still shown elsewhere"));
        QCOMPARE(content.items.at(0).password, QStringLiteral("still shown elsewhere"));
    }

    // The model's own content is replaced while a copy taken earlier stays complete and readable.
    void lockingStillPublishesTheStartingContent()
    {
        SessionHarness h;
        h.openWith(namedItems());
        const VaultContent seen = h.model->content(); // a view's copy
        h.model->lock(true);
        QCOMPARE(h.model->content(), AppModel::startingContent());
        QCOMPARE(seen.items.size(), 3);
        QCOMPARE(seen.items.at(2).name, QStringLiteral("Mail"));
    }
};

QTEST_GUILESS_MAIN(LockForgets)
#include "tst_lock_forgets.moc"
