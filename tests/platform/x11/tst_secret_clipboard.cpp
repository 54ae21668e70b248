// A password copied to the X11 clipboard, read back the way another application pastes it (xclip): until its
// time runs out or it is cleared the paste gives the password; from then on the paste gives nothing, even
// while this process still owns the selection. A copy made elsewhere afterwards is left alone.
#include "XClip.h"

#include "platform/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString kSecret = QStringLiteral("hunter2-密码");

QByteArray targets()
{
    return xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                  QStringLiteral("TARGETS")})
        .value_or("?");
}

bool ownsClipboard()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return QGuiApplication::clipboard()->ownsClipboard() && data;
}

} // namespace

class SecretClipboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void aPasteGetsNothingOnceTheCopyEnded_data()
    {
        QTest::addColumn<int>("lifetimeMs");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("its time runs out while we still own the selection") << 1500 << false;
        QTest::newRow("cleared (a lock) before its time") << 600000 << true;
    }
    void aPasteGetsNothingOnceTheCopyEnded()
    {
        QFETCH(int, lifetimeMs);
        QFETCH(bool, cleared);
        SystemClipboard clipboard;
        QDeadlineTimer end(lifetimeMs);
        clipboard.setSecretText(kSecret, std::chrono::milliseconds(lifetimeMs));
        QCOMPARE(QString::fromUtf8(paste()), kSecret);
        QVERIFY(targets().contains("UTF8_STRING"));
        QCOMPARE(xclip({"-o", "-selection", "clipboard", "-t", "x-kde-passwordManagerHint"}).value_or("?"),
                 QByteArray("secret"));

        if (cleared) {
            clipboard.clear();
        } else {
            // Nothing clears it: the copy ends by itself, with this process still the owner.
            QTRY_VERIFY_WITH_TIMEOUT(end.hasExpired(), lifetimeMs + 5000);
            QVERIFY(ownsClipboard());
        }
        const QByteArray after = paste();
        QVERIFY2(!after.contains(kSecret.toUtf8()), after.constData());
        QVERIFY(after.isEmpty());
        QVERIFY2(!targets().contains("UTF8_STRING"), targets().constData());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    void aLaterCopyElsewhereStays()
    {
        SystemClipboard clipboard;
        clipboard.setSecretText(kSecret, 1000ms);
        QCOMPARE(QString::fromUtf8(paste()), kSecret);
        const qint64 ours = clipboard.changeCount();

        // Another application copies; it serves its text until its process ends.
        QProcess other;
        other.start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-i"});
        QVERIFY(other.waitForStarted(10000));
        other.write("their text");
        other.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(clipboard.changeCount() > ours, 10000);
        QTest::qWait(1500); // past the end of our copy
        QCOMPARE(paste(), QByteArray("their text"));
        other.kill();
        other.waitForFinished();
    }
};

QTEST_MAIN(SecretClipboard)
#include "tst_secret_clipboard.moc"
