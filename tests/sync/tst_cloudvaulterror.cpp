// Messages of the sync errors and the codes of the cloud database's failures.
#include "platform/CloudError.h"
#include "sync/CloudVaultError.h"
#include "sync/DigestHex.h"

#include <QTest>

// Compares fixed mappings with tables of expected values: error case to message, cloud code to
// message, bytes to SHA-256 hex text, and HTTP status with body to cloud code. For each test a
// _data function fills the rows and the function of the same name runs once per row. No server
// takes part. The one piece of outside state is the pair HOME and XDG_CONFIG_HOME, which the
// account file's path in the notSignedIn message depends on; the test that changes them puts them
// back before it checks anything.
class CloudVaultErrorTest : public QObject {
    Q_OBJECT

private slots:
    void messages_data()
    {
        // The case travels as an int and messages() casts it back, so a row has to hold a value of
        // CloudVaultError::Case.
        QTest::addColumn<int>("errorCase");
        QTest::addColumn<QString>("message");
        QTest::newRow("accountChanged")
            << int(CloudVaultError::accountChanged)
            << QStringLiteral("同步账号已变化，已停止同步。请确认账号文件中的账号，再关闭并重新连接同步。");
        QTest::newRow("changed") << int(CloudVaultError::changed)
                                 << QStringLiteral("另一台设备刚更新了密码库，请稍后重试同步。");
        QTest::newRow("missing") << int(CloudVaultError::missing)
                                 << QStringLiteral("未找到云端密码库。请先在已有资料的设备上开启云端同步。");
        QTest::newRow("differentVault") << int(CloudVaultError::differentVault)
                                        << QStringLiteral("云端与本机是不同的密码库，需要输入云端主密码后合并连接。");
        QTest::newRow("invalidData") << int(CloudVaultError::invalidData)
                                     << QStringLiteral("云端数据不完整或格式不支持。本机资料未被替换。");
    }

    void messages()
    {
        QFETCH(int, errorCase);
        QFETCH(QString, message);
        const CloudVaultError error(static_cast<CloudVaultError::Case>(errorCase));
        QCOMPARE(error.message(), message);
        // what() carries the same text as UTF-8, so code that catches a plain std::exception can
        // still show it.
        QCOMPARE(QString::fromUtf8(error.what()), message);
        // Two errors built separately from the same case compare equal.
        QVERIFY(error == CloudVaultError(static_cast<CloudVaultError::Case>(errorCase)));
    }

    // Without a usable account the message says where the account is read from: the account file (home written as
    // "~") and the keyring item with its two attributes.
    void notSignedInNamesTheAccountFileAndTheKeyringItem_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("configHome"); // XDG_CONFIG_HOME; empty: unset
        QTest::addColumn<QString>("file");
        // With XDG_CONFIG_HOME unset the folder falls back to .config in the home.
        QTest::newRow("default folders") << "/home/alice"
                                         << ""
                                         << "~/.config/cn.corvane.orvessa/cloud-account.json";
        QTest::newRow("configuration folder in the home") << "/home/alice"
                                                          << "/home/alice/cfg"
                                                          << "~/cfg/cn.corvane.orvessa/cloud-account.json";
        QTest::newRow("configuration folder elsewhere") << "/home/alice"
                                                        << "/srv/conf"
                                                        << "/srv/conf/cn.corvane.orvessa/cloud-account.json";
        // "/home/al" is the beginning of "/home/alice/.config" as text but not a parent folder of
        // it. Replacing the bare prefix would give "~ice/.config", so the path has to stay whole.
        QTest::newRow("a home that only begins alike") << "/home/al"
                                                       << "/home/alice/.config"
                                                       << "/home/alice/.config/cn.corvane.orvessa/cloud-account.json";
    }
    void notSignedInNamesTheAccountFileAndTheKeyringItem()
    {
        QFETCH(QString, home);
        QFETCH(QString, configHome);
        QFETCH(QString, file);
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // qgetenv returns an empty array both for an unset variable and for an empty one. Whether
        // it was set is kept apart, or restoring would leave an empty variable where there was
        // none.
        const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", home.toUtf8());
        if (configHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
        // Both texts are taken while the changed environment is in force, and the checks wait
        // until it is restored: a failing QCOMPARE returns from the function at once and would
        // leave the wrong HOME to the tests that follow.
        const QString message = CloudVaultError::messageFor(CloudVaultError::notSignedIn);
        const QString fromError = CloudVaultError(CloudVaultError::notSignedIn).message();
        qputenv("HOME", oldHome);
        if (hadConfig)
            qputenv("XDG_CONFIG_HOME", oldConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
        // The static function and an error object must give the same text.
        QCOMPARE(fromError, message);
        // The words on both sides of the path fix its two ends, so a path with anything before or
        // after it does not match.
        QVERIFY2(message.contains(QStringLiteral("账号文件 ") + file + QStringLiteral(" 中")), qPrintable(message));
        // The sample account is constant text: "alice" stands in it even in the row whose home is
        // /home/al.
        QVERIFY2(
            message.contains(QStringLiteral("{\"server\": \"https://couch.example.org:6984\", \"user\": \"alice\"}")),
            qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("secret-tool store --label=\"Orvessa 同步账号\" server "
                                                 "https://couch.example.org:6984 user alice")),
                 qPrintable(message));
    }

    void messageForCloudCode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString offline =
            QStringLiteral("暂时无法连接云端，本机修改已保存。联网后解锁 App 会自动重试，也可点击“立即同步”。");
        // These five codes share one message; the code in the row's name tells which of them
        // failed.
        for (int code : {3, 4, 6, 7, 23})
            QTest::addRow("%d", code) << code << offline;
        // This expected text is built while the rows are filled and depends on the environment, so
        // HOME and XDG_CONFIG_HOME must be the same here as when messageForCloudCode() runs.
        QTest::newRow("9") << 9 << CloudVaultError::messageFor(CloudVaultError::notSignedIn);
        QTest::newRow("25") << 25 << QStringLiteral("云端空间不足，本机修改已保留。请清理空间后重试。");
        // Codes without a text of their own get a general message with the number put in: 11 gives
        // （11）. The row for 26 shows that the neighbour of 25 does not share its message about
        // space.
        QTest::newRow("11") << 11 << QStringLiteral("云端暂不可用（11）。本机资料已保留，请检查容器、签名与网络。");
        QTest::newRow("26") << 26 << QStringLiteral("云端暂不可用（26）。本机资料已保留，请检查容器、签名与网络。");
    }

    void messageForCloudCode()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QCOMPARE(CloudVaultError::messageForCloudCode(code), message);
    }

    void digestHex_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("hex");
        // SHA-256 is defined for zero bytes too, so empty input gives a full digest of 64 digits
        // and not an empty string.
        QTest::newRow("empty") << QByteArray()
                               << QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTest::newRow("abc") << QByteArray("abc")
                             << QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        // The digest covers the UTF-8 bytes, six for these two characters, and not the UTF-16
        // units of the QString.
        QTest::newRow("UTF-8 name") << QString::fromUtf8("张三").toUtf8()
                                    << QStringLiteral(
                                           "1d841bc0ee98309cb7916670b7f0fdef5f4c35150711a41405ef3633b56322cf");
    }

    void digestHex()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, hex);
        QCOMPARE(DigestHex::sha256(input), hex);
    }

    void httpStatusCodes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::newRow("401") << 401 << QByteArray() << int(CloudError::notAuthenticated);
        QTest::newRow("403") << 403 << QByteArray() << int(CloudError::permissionFailure);
        // CouchDB answers 404 both for a document and for a whole database, and the reason in the
        // body tells them apart. "missing" and "deleted" speak of the document, so both give
        // unknownItem.
        QTest::newRow("404 document missing")
            << 404 << QByteArray(R"({"error":"not_found","reason":"missing"})") << int(CloudError::unknownItem);
        QTest::newRow("404 document deleted")
            << 404 << QByteArray(R"({"error":"not_found","reason":"deleted"})") << int(CloudError::unknownItem);
        QTest::newRow("404 no database") << 404
                                         << QByteArray(R"({"error":"not_found","reason":"Database does not exist."})")
                                         << int(CloudError::zoneNotFound);
        // A body that cannot be read as JSON names no document, so it counts like a database that
        // does not exist.
        QTest::newRow("404 not JSON") << 404 << QByteArray("<html>") << int(CloudError::zoneNotFound);
        QTest::newRow("409") << 409 << QByteArray() << int(CloudError::serverRecordChanged);
        QTest::newRow("413") << 413 << QByteArray() << int(CloudError::limitExceeded);
        QTest::newRow("429") << 429 << QByteArray() << int(CloudError::requestRateLimited);
        QTest::newRow("502") << 502 << QByteArray() << int(CloudError::serviceUnavailable);
        QTest::newRow("503") << 503 << QByteArray() << int(CloudError::serviceUnavailable);
        QTest::newRow("507") << 507 << QByteArray() << int(CloudError::quotaExceeded);
        QTest::newRow("400") << 400 << QByteArray() << int(CloudError::invalidArguments);
        // A redirect has no code of its own and ends in the same general code as status 500.
        QTest::newRow("302") << 302 << QByteArray() << int(CloudError::serverRejectedRequest);
        QTest::newRow("500") << 500 << QByteArray() << int(CloudError::serverRejectedRequest);
    }

    void httpStatusCodes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QCOMPARE(CloudError::codeForHttpStatus(status, body), code);
    }
};

QTEST_GUILESS_MAIN(CloudVaultErrorTest)
#include "tst_cloudvaulterror.moc"
