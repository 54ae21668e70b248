// What installing puts on the desktop: the entry in the application menu (valid for desktop-file-validate,
// starting the installed program), the brand icon in every size of the hicolor theme, and windows whose X11
// class is the one the entry names, so the desktop matches them to it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Installs the built program into a temporary folder, by cmake --install or by the update script,
// and checks the result as a desktop would see it. run() starts the outside tools and hands back
// exit code and output; entryKeys() and execProgram() turn the installed entry into plain keys and
// the path a launcher would start. One test compares these and the icons with what was installed;
// the other starts the program from its entry and compares the class of its X11 window. The build
// folder comes from the environment and is checked before the tests run.
const QString kId = QStringLiteral("cn.corvane.orvessa");
const QList<int> kSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

// A code of -1 stands for a program that did not start, crashed or ran out of time.
struct Run {
    int code = -1;
    QString output;
};

Run run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    // Error output is merged in, so a failed check can print the tool's own complaint.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // Waits up to five minutes. This is also false when the program could not be started; kill()
    // then has nothing to do and the caller gets -1 with empty output.
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    // The exit code means something only after a normal exit, so a crash is reported as -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// The keys of the main group of a desktop entry.
QHash<QString, QString> entryKeys(const QString& path)
{
    QFile file(path);
    // An unreadable entry gives no keys, and the comparisons then fail on empty values.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QHash<QString, QString> keys;
    bool inMain = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        // Each group header sets the flag anew, so a key repeated in a later group cannot replace
        // the one of the main group.
        if (line.startsWith(QLatin1Char('['))) inMain = line == QStringLiteral("[Desktop Entry]");
        // Splits at the first "=", so further ones stay in the value; lines with no "=" or nothing
        // before it are left out.
        const qsizetype at = line.indexOf(QLatin1Char('='));
        if (inMain && at > 0) keys.insert(line.left(at), line.mid(at + 1));
    }
    return keys;
}

// The program of an Exec value: string escapes first, then the quoting of the Exec key, then the field codes as a
// launcher without files or URLs expands them: "%%" is "%", any other code is dropped.
QString execProgram(const QString& value)
{
    // Takes a percent sign together with the character after it: "50%%off" gives "50%off", while
    // "50%off" loses "%o" and gives "50ff". A lone percent sign at the end is dropped.
    const auto literalPercent = [](const QString& text) {
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != QLatin1Char('%')) {
                out += text[i];
            } else if (++i < text.size() && text[i] == QLatin1Char('%')) {
                out += QLatin1Char('%');
            }
        }
        return out;
    };
    QString unescaped;
    // Undoes the first of two layers of backslashes. A dollar sign written as two backslashes and
    // "$" leaves here as one backslash and "$", and the quoting loop below makes it a plain "$".
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == QLatin1Char('s') ? QChar(' ') : next;
        } else {
            unescaped += value[i];
        }
    }
    // Without quotes the program ends at the first space.
    if (!unescaped.startsWith(QLatin1Char('"'))) return literalPercent(unescaped.section(QLatin1Char(' '), 0, 0));
    QString program;
    // Starts after the opening quote and ends at the first quote with no backslash before it, so
    // arguments that follow are ignored.
    for (qsizetype i = 1; i < unescaped.size(); ++i) {
        if (unescaped[i] == QLatin1Char('\\') && i + 1 < unescaped.size())
            program += unescaped[++i];
        else if (unescaped[i] == QLatin1Char('"'))
            break;
        else
            program += unescaped[i];
    }
    return literalPercent(program);
}

// One character of the main CJK ideograph block is enough; an empty text, as from a missing key,
// has none.
bool hasChinese(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

QString cmakeInstall(const QString& prefix)
{
    // --prefix overrides the prefix the build was configured with, so the same build tree can be
    // installed into a new folder each time.
    const Run r = run(
        qEnvironmentVariable("ORVESSA_CMAKE"),
        {QStringLiteral("--install"), qEnvironmentVariable("ORVESSA_BUILD_DIR"), QStringLiteral("--prefix"), prefix});
    return r.code == 0 ? QString() : r.output;
}

} // namespace

class DesktopEntry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("ORVESSA_BUILD_DIR"));
        // Shows that the validator can be run at all; when this fails, Qt Test runs none of the
        // tests.
        QVERIFY(run(QStringLiteral("desktop-file-validate"), {QStringLiteral("--help")}).code == 0);
    }

    void installedTree_data()
    {
        // The folder names carry the characters an Exec value has to escape: spaces, dollar signs,
        // quotes and percent signs. "%f" and "%u" are real field codes, so a percent sign left
        // undoubled would vanish from the path.
        QTest::addColumn<bool>("byScript");
        QTest::addColumn<QString>("place"); // the folder of the prefix or the home
        QTest::newRow("cmake --install into a prefix") << false << QStringLiteral("prefix");
        QTest::newRow("cmake --install into a prefix with a percent sign")
            << false << QStringLiteral("50%off %f prefix");
        QTest::newRow("orvessa-update.sh install into a home with a space and a dollar")
            << true << QStringLiteral("my home $x");
        QTest::newRow("orvessa-update.sh install into a home with a percent sign") << true << QStringLiteral("50%off");
        QTest::newRow("orvessa-update.sh install into a home with %u and a quote")
            << true << QStringLiteral("it's %u \"home\"");
    }
    void installedTree()
    {
        QFETCH(bool, byScript);
        QFETCH(QString, place);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString data; // the share folder that holds applications/ and icons/
        QString program;
        if (byScript) {
            const QString home = dir.filePath(place);
            QVERIFY(QDir().mkpath(home));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), home);
            // With this unset, the XDG default is .local/share below HOME, which is where the
            // entry is looked for.
            env.remove(QStringLiteral("XDG_DATA_HOME"));
            const Run r =
                run(QStringLiteral("sh"),
                    {QStringLiteral(ORVESSA_SOURCE_DIR "/scripts/orvessa-update.sh"), QStringLiteral("install"),
                     qEnvironmentVariable("ORVESSA_BUILD_DIR"), QStringLiteral("1.0.0")},
                    env);
            QVERIFY2(r.code == 0, qPrintable(r.output));
            data = home + QStringLiteral("/.local/share");
            program = home + QStringLiteral("/.local/bin/orvessa"); // the launcher, which follows updates
        } else {
            const QString prefix = dir.filePath(place);
            const QString failure = cmakeInstall(prefix);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            data = prefix + QStringLiteral("/share");
            program = prefix + QStringLiteral("/bin/orvessa");
        }

        const QString entry = data + QStringLiteral("/applications/") + kId + QStringLiteral(".desktop");
        QVERIFY2(QFileInfo::exists(entry), qPrintable(entry));
        const Run validation = run(QStringLiteral("desktop-file-validate"), {entry});
        // Warnings and hints of the validator are let through; only a failing exit code or an
        // "error:" line counts.
        QVERIFY2(validation.code == 0 && !validation.output.contains(QStringLiteral("error:")),
                 qPrintable(validation.output));
        const QHash<QString, QString> keys = entryKeys(entry);
        QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Orvessa"));
        QVERIFY(hasChinese(keys.value(QStringLiteral("GenericName"))));
        QVERIFY(hasChinese(keys.value(QStringLiteral("Comment"))));
        QCOMPARE(keys.value(QStringLiteral("Icon")), kId);
        QCOMPARE(keys.value(QStringLiteral("StartupWMClass")), QStringLiteral("Orvessa"));
        QCOMPARE(keys.value(QStringLiteral("Categories")), QStringLiteral("Utility;Security;"));
        // The decoded path has to equal the real one character for character, which proves the
        // escaping for this row's folder name.
        QCOMPARE(execProgram(keys.value(QStringLiteral("Exec"))), program);
        QVERIFY(QFileInfo(program).isExecutable());

        const QString icons = data + QStringLiteral("/icons/hicolor/");
        QSvgRenderer svg(icons + QStringLiteral("scalable/apps/") + kId + QStringLiteral(".svg"));
        QVERIFY(svg.isValid());
        QCOMPARE(svg.defaultSize(), QSize(512, 512));
        // In 8-bit colour this is 102, 84, 194, and the icons have to match it without tolerance.
        const QColor purple = QColor::fromRgbF(0.40f, 0.33f, 0.76f);
        for (const int size : kSizes) {
            const QString path = icons + QStringLiteral("%1x%1/apps/").arg(size) + kId + QStringLiteral(".png");
            const QImage image(path);
            QVERIFY2(!image.isNull(), qPrintable(path));
            QCOMPARE(image.size(), QSize(size, size));
            // The brand's square, with the white lock in the middle.
            QCOMPARE(image.pixelColor(size / 2, size * 3 / 16).rgb(), purple.rgb());
            // For size 16 the purple is read at (8, 3) and the lock at (8, 10); for 512 at (256,
            // 96) and (256, 320). The lock only has to be light, not pure white.
            QVERIFY(image.pixelColor(size / 2, size / 2 + size / 8).lightness() > 200);
        }
    }

    void theWindowsClassIsTheEntrysStartupClass()
    {
        QTemporaryDir dir;
        const QString prefix = dir.filePath(QStringLiteral("prefix"));
        const QString failure = cmakeInstall(prefix);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QHash<QString, QString> keys =
            entryKeys(prefix + QStringLiteral("/share/applications/") + kId + QStringLiteral(".desktop"));

        // The program gets folders of its own, so the user's settings and data neither influence
        // the test nor are touched by it.
        for (const char* folder : {"config", "data", "cache", "runtime"})
            QVERIFY(QDir(dir.path()).mkpath(QLatin1String(folder)));
        // The XDG rules want the runtime folder open to its owner alone.
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        // WM_CLASS is an X11 property, so the program must not pick another platform such as
        // Wayland.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No session bus (nothing listens there; libdbus would otherwise start one through the X display).
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-session-bus")));
        QProcess orvessa;
        orvessa.setProcessEnvironment(env);
        orvessa.setProcessChannelMode(QProcess::ForwardedChannels);
        orvessa.start(execProgram(keys.value(QStringLiteral("Exec"))), {});
        QVERIFY(orvessa.waitForStarted(20000));

        QString window;
        // The lambda is called within the expression, so every retry runs a new search, for up to
        // a minute. The title must match in full, and the first window found is kept for the query
        // below.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const Run found =
                    run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                    QStringLiteral("--name"), QStringLiteral("^密码库$")});
                window = found.output.trimmed().section(QLatin1Char('\n'), 0, 0);
                return found.code == 0 && !window.isEmpty();
            }(),
            60000);
        // Read while the program still runs, since the window goes away with it.
        const Run property = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")});
        // The program is ended before the results are compared, because a failing QCOMPARE leaves
        // the function at once.
        orvessa.terminate();
        if (!orvessa.waitForFinished(20000)) {
            orvessa.kill();
            orvessa.waitForFinished();
        }
        // WM_CLASS(STRING) = "orvessa", "Orvessa": the instance, then the class.
        QCOMPARE(property.code, 0);
        // The part after "=" splits into two quoted names, and the second, trimmed and unquoted,
        // is Orvessa. Output without "=" gives a single empty part, so the count check fails
        // first.
        const QStringList parts = property.output.section(QLatin1Char('='), 1).split(QLatin1Char(','));
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(1).trimmed().remove(QLatin1Char('"')), keys.value(QStringLiteral("StartupWMClass")));
    }
};

// No GUI application is needed here: the window belongs to the started program, and images can be
// read without a display.
QTEST_GUILESS_MAIN(DesktopEntry)
#include "tst_desktop_entry.moc"
