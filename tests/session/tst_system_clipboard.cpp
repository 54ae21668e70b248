#include "SessionFixture.h"

#include "platform/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace std::chrono_literals;

// The desktop clipboard under the offscreen platform.
class SystemClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QGuiApplication::clipboard()->clear(); }

    void aCopyIsPlainTextMarkedSecret() {
        SystemClipboard clipboard;
        const qint64 before = clipboard.changeCount();
        clipboard.setSecretText(QStringLiteral("s3cret 密码"), std::chrono::minutes(1));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("s3cret 密码"));
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        QCOMPARE(clipboard.changeCount(), before + 1);
    }

    void everyOtherChangeRaisesTheCount() {
        SystemClipboard clipboard;
        clipboard.setSecretText(QStringLiteral("ours"), std::chrono::minutes(1));
        const qint64 ours = clipboard.changeCount();
        QGuiApplication::clipboard()->setText(QStringLiteral("someone else"));
        QTRY_VERIFY(clipboard.changeCount() > ours);
        const qint64 theirs = clipboard.changeCount();
        clipboard.clear();
        QTRY_VERIFY(clipboard.changeCount() > theirs);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    void theModelClearsItsCopyAfterItsTimeAndOnLock() {
        auto clipboard = std::make_shared<SystemClipboard>();
        SessionHarness h;
        AppModelOptions o = h.options(AppModelDurations{3s, 200ms});
        o.clipboard = clipboard;
        h.model = std::make_unique<AppModel>(o);
        h.openWith(AppModel::startingContent());

        h.model->copy(QStringLiteral("first"), QStringLiteral("密码"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first"));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QString(), 2000);

        h.model->copy(QStringLiteral("second"), QStringLiteral("密码"));
        QGuiApplication::clipboard()->setText(QStringLiteral("someone else"));
        QTest::qWait(400);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("someone else"));

        h.model->copy(QStringLiteral("third"), QStringLiteral("密码"));
        h.model->lock(true);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        h.model.reset();
    }
};

QTEST_MAIN(SystemClipboardTest)
#include "tst_system_clipboard.moc"
