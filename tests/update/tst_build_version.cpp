// One setting gives a build its version: what About, the settings and the update offer show is the version the
// updater compares with the feed. Checked on a build configured as the publishing recipe says.
#include "platform/InfoDictionary.h"
#include "platform/UpdateItem.h"
#include "settings/AboutView.h"
#include "settings/SoftwareUpdateController.h"
#include "settings/UpdateSettings.h"
#include "settings/UpdateWindows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Configured {
    // True once cmake has exited normally with code 0, even if the compile commands could not be
    // read afterwards; the definitions are then empty, so callers check both.
    bool ok = false;
    QString output;
    // Each -D...VERSION... definition InfoDictionary.cpp is compiled with, by name.
    QMap<QString, QString> versionDefinitions;
};

// Configures the product as the publishing recipe does, with this build version.
Configured configureRelease(const QString& version)
{
    Configured result;
    QTemporaryDir build;
    if (!build.isValid()) return result;
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // CMake takes its default compiler launcher from these variables. Removing them keeps the
    // caller's environment out of the configuration.
    environment.remove(QStringLiteral("CMAKE_CXX_COMPILER_LAUNCHER"));
    environment.remove(QStringLiteral("CMAKE_C_COMPILER_LAUNCHER"));
    cmake.setProcessEnvironment(environment);
    // Only configures; nothing is compiled. The key is filler of 32 bytes in Base64, and the
    // exported compile commands are what the version is read from below. ORVESSA_CMAKE can name
    // another cmake to use.
    cmake.start(qEnvironmentVariable("ORVESSA_CMAKE", QStringLiteral("cmake")),
                {QStringLiteral("-S"), QStringLiteral(ORVESSA_SOURCE_DIR), QStringLiteral("-B"), build.path(),
                 QStringLiteral("-DCMAKE_BUILD_TYPE=Release"), QStringLiteral("-DORVESSA_BUILD_VERSION=") + version,
                 QStringLiteral("-DORVESSA_UPDATE_FEED=https://updates.example.cn/orvessa/appcast.xml"),
                 QStringLiteral("-DORVESSA_UPDATE_PUBLIC_KEY=") + QString::fromLatin1(QByteArray(32, 'k').toBase64()),
                 QStringLiteral("-DCMAKE_EXPORT_COMPILE_COMMANDS=ON")});
    // Also false when cmake could not be started. A process still running is killed and waited
    // for, so that it no longer writes to the build folder when that is removed.
    if (!cmake.waitForFinished(240000)) {
        cmake.kill();
        cmake.waitForFinished();
        result.output = QStringLiteral("cmake did not finish");
        return result;
    }
    result.output = QString::fromLocal8Bit(cmake.readAll());
    result.ok = cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0;
    if (!result.ok) return result;

    QFile file(build.filePath(QStringLiteral("compile_commands.json")));
    if (!file.open(QIODevice::ReadOnly)) return result;
    const QJsonArray commands = QJsonDocument::fromJson(file.readAll()).array();
    // The quotes around a value may be escaped for the shell, so a backslash before each is
    // optional: -DA_VERSION=\"1.1.0\" gives the name A_VERSION and the value 1.1.0. Definitions
    // without quotes are passed over.
    static const QRegularExpression definition(QStringLiteral("-D(\\w*VERSION\\w*)=\\\\?\"([^\"\\\\]*)\\\\?\""));
    for (const QJsonValue& entry : commands) {
        const QJsonObject object = entry.toObject();
        if (!object.value(QStringLiteral("file"))
                 .toString()
                 .endsWith(QStringLiteral("src/platform/InfoDictionary.cpp")))
            continue;
        auto matches = definition.globalMatch(object.value(QStringLiteral("command")).toString());
        while (matches.hasNext()) {
            const auto match = matches.next();
            // A name met again, in the same command or in a further entry for this source,
            // replaces the earlier value.
            result.versionDefinitions.insert(match.captured(1), match.captured(2));
        }
    }
    return result;
}

QString configuredVersion()
{
    // The version this test program is expected to carry, handed in through the environment; empty
    // if the variable is not set.
    return qEnvironmentVariable("ORVESSA_CONFIGURED_VERSION");
}

} // namespace

// Two of the tests configure the product afresh in a temporary folder, two look at the values and
// windows of this very binary, and one runs the install script against a made-up build folder.
// Only the middle two depend on ORVESSA_CONFIGURED_VERSION.
class BuildVersionTest : public QObject {
    Q_OBJECT
private slots:
    void publishingRecipeSetsTheOneVersion();
    void versionMustBeDottedDecimal();
    void bothDictionaryValuesAreTheConfiguredVersion();
    void aboutAndOfferShowTheVersionThatRuns();
    void installRefusesAnotherVersionThanTheBuilds();
};

void BuildVersionTest::publishingRecipeSetsTheOneVersion()
{
    const Configured configured = configureRelease(QStringLiteral("1.1.0"));
    QVERIFY2(configured.ok, qPrintable(configured.output));
    // With no definitions the loop below would have nothing to compare and the test would pass.
    QVERIFY2(!configured.versionDefinitions.isEmpty(), "InfoDictionary.cpp is compiled without a version");
    // Every version definition has to agree, whatever its name, so a second one with a different
    // number fails here and is named in the message.
    for (auto it = configured.versionDefinitions.cbegin(); it != configured.versionDefinitions.cend(); ++it)
        QVERIFY2(it.value() == QLatin1String("1.1.0"), qPrintable(it.key() + QStringLiteral(" = ") + it.value()));
}

void BuildVersionTest::versionMustBeDottedDecimal()
{
    const Configured configured = configureRelease(QStringLiteral("1.1-beta"));
    QVERIFY(!configured.ok);
    // A configure run can fail for other reasons, such as a missing compiler. The setting's name
    // in the output ties the failure to the version.
    QVERIFY2(configured.output.contains(QStringLiteral("ORVESSA_BUILD_VERSION")), qPrintable(configured.output));
}

void BuildVersionTest::bothDictionaryValuesAreTheConfiguredVersion()
{
    // Without this check, an unset variable and missing dictionary entries would compare as equal
    // empty strings.
    QVERIFY(!configuredVersion().isEmpty());
    const InfoDictionary& info = InfoDictionary::main();
    QCOMPARE(info.text(QString::fromLatin1(InfoDictionary::shortVersionKey)), configuredVersion());
    QCOMPARE(info.text(QString::fromLatin1(InfoDictionary::versionKey)), configuredVersion());
}

void BuildVersionTest::aboutAndOfferShowTheVersionThatRuns()
{
    const QString version = configuredVersion();
    SoftwareUpdateController controller({}, InfoDictionary::main());
    AboutView about(controller);
    auto* shown = about.findChild<QLabel*>(QStringLiteral("currentVersion"));
    QVERIFY(shown);
    // The text holds the version twice, the second time in full-width parentheses, as in
    // 1.1.0（1.1.0）.
    QCOMPARE(shown->text(), version + QStringLiteral("（") + version + QStringLiteral("）"));

    UpdateWindows windows(UpdateWindows::installedVersionOfThisBuild());
    UpdateItem item;
    // The offered version differs from the installed one, so finding the installed number in the
    // text cannot be due to the offer.
    item.version = item.displayVersion = QStringLiteral("99.0");
    windows.showUpdateFound(item, [](bool) {});
    auto* offer = windows.findChild<QLabel*>(QStringLiteral("updateOfferText"));
    QVERIFY(offer);
    // The closing full stop belongs to the match: a running 1.1 would otherwise also be found in a
    // text that says 1.1.0.
    QVERIFY2(offer->text().contains(QStringLiteral("你现在使用的是 ") + version + QStringLiteral("。")),
             qPrintable(offer->text()));
    windows.close();
}

// Installed under another number, the running version would not be the one its folder names.
void BuildVersionTest::installRefusesAnotherVersionThanTheBuilds()
{
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("build"))));
    QFile cache(home.filePath(QStringLiteral("build/CMakeCache.txt")));
    QVERIFY(cache.open(QIODevice::WriteOnly));
    // The script gets a build folder holding nothing but these two cache lines, so its refusal has
    // to come from the recorded version. The file is closed first so that the script reads it
    // complete.
    cache.write("CMAKE_BUILD_TYPE:STRING=Release\nORVESSA_BUILD_VERSION:STRING=1.1.0\n");
    cache.close();
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With HOME set to the temporary folder, an install under the home directory would land there,
    // where the last check looks for it.
    environment.insert(QStringLiteral("HOME"), home.path());
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral(ORVESSA_SOURCE_DIR "/scripts/orvessa-update.sh"),
                 {QStringLiteral("install"), home.filePath(QStringLiteral("build")), QStringLiteral("1.0.0")});
    QVERIFY(script.waitForFinished(30000));
    QVERIFY(script.exitCode() != 0);
    const QString error = QString::fromLocal8Bit(script.readAllStandardError());
    QVERIFY2(error.contains(QStringLiteral("built as version 1.1.0, not 1.0.0")), qPrintable(error));
    // Refusing is not enough: the install folder must not have been created either.
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral(".local/lib/orvessa"))));
}

// The tests create widgets, so they need the QApplication this macro sets up in a widgets build.
QTEST_MAIN(BuildVersionTest)
#include "tst_build_version.moc"
