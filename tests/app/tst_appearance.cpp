// "system" appearance follows the desktop's colour scheme while running, as the desktop portal announces it on the
// session bus (a private bus with a portal of the test's own here); a forced mode ignores the desktop; the user's
// choice is stored and applied at once.
#include "PrivateBus.h"
#include "app/Palette.h"
#include "session/Preferences.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;
    bool animations = false;
    int reads = 0;

    void announce(uint value)
    {
        scheme = value;
        emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                            QDBusVariant(QVariant::fromValue(value)));
    }

public slots:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        if (group == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(animations))));
        ++reads;
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(0u))));
        // The first version of the portal wraps the value twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

class AppearanceTest : public QObject {
    Q_OBJECT

    PrivateBus m_bus;
    QString m_address;

private slots:
    void initTestCase()
    {
        QVERIFY(m_bus.start());
        m_address = m_bus.address();
    }
    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("app"));
        m_bus.stop();
    }

    void systemFollowsTheDesktopWhileRunning()
    {
        QDBusConnection portalBus = QDBusConnection::connectToBus(m_address, QStringLiteral("portal"));
        QVERIFY(portalBus.isConnected());
        FakePortal portal;
        QVERIFY(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        Appearance& appearance = Appearance::instance();
        appearance.setSystemIsDark(false);
        appearance.setMode(QStringLiteral("system"));
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QSignalSpy changed(&appearance, &Appearance::changed);

        // At start the portal is asked; it prefers dark.
        appearance.followDesktop(QDBusConnection::connectToBus(m_address, QStringLiteral("app")));
        QTRY_VERIFY(appearance.isDark());
        QCOMPARE(portal.reads, 1);
        QCOMPARE(changed.count(), 1);
        // The window may take the new application palette a pass of the event loop after the appearance changed.
        QTRY_COMPARE(window.palette().color(QPalette::Window), Palette::windowBackgroundColor().resolve(true));

        // The desktop switches to light, then back to dark, while running.
        portal.announce(2);
        QTRY_VERIFY(!appearance.isDark());
        QTRY_COMPARE(window.palette().color(QPalette::Window), Palette::windowBackgroundColor().resolve(false));
        portal.announce(1);
        QTRY_VERIFY(appearance.isDark());
        QCOMPARE(changed.count(), 3);

        // A forced mode stays whatever the desktop does; back on "system", the desktop's current scheme applies.
        appearance.setMode(QStringLiteral("light"));
        portal.announce(1);
        portal.announce(2);
        portal.announce(1);
        QTRY_VERIFY(appearance.systemIsDark());
        QTest::qWait(50);
        QVERIFY(!appearance.isDark());
        appearance.setMode(QStringLiteral("system"));
        QVERIFY(appearance.isDark());

        // Other settings on the portal change nothing.
        const int before = changed.count();
        emit portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
                                   QDBusVariant(QVariant::fromValue(2u)));
        QTest::qWait(100);
        QCOMPARE(changed.count(), before);
        QVERIFY(appearance.isDark());
        appearance.setMode(QStringLiteral("light"));

        // The desktop's animations switch: off asks for reduced motion.
        QTRY_VERIFY(appearance.reduceMotion());
        emit portal.SettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                                   QDBusVariant(QVariant(true)));
        QTRY_VERIFY(!appearance.reduceMotion());
    }

    void theUsersChoiceIsStoredAndApplied()
    {
        QTemporaryDir dir;
        SettingsPreferences preferences(dir.filePath(QStringLiteral("settings.ini")));
        preferences.setString(QStringLiteral("appearance"), QStringLiteral("dark"));
        Appearance& appearance = Appearance::instance();
        appearance.usePreferences(&preferences);
        QCOMPARE(appearance.mode(), QStringLiteral("dark"));
        QVERIFY(appearance.isDark());
        appearance.choose(QStringLiteral("light"));
        QCOMPARE(preferences.stringValue(QStringLiteral("appearance")),
                 std::optional<QString>(QStringLiteral("light")));
        QVERIFY(!appearance.isDark());
        QCOMPARE(qApp->palette().color(QPalette::Window), Palette::windowBackgroundColor().resolve(false));
        appearance.usePreferences(nullptr);
        appearance.choose(QStringLiteral("system"));
        QCOMPARE(preferences.stringValue(QStringLiteral("appearance")),
                 std::optional<QString>(QStringLiteral("light")));
        appearance.setMode(QStringLiteral("light"));
    }
};

QTEST_MAIN(AppearanceTest)
#include "tst_appearance.moc"
