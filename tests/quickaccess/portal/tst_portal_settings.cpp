// The settings section in a Wayland session, with the real xdg-desktop-portal frontend on the test's private bus and
// a desktop back end of the test's own: what the section says when there is no portal, when the desktop refuses,
// when it binds, and when it lets the user assign the key later in its own settings.
#include "../QuickAccessFixture.h"
#include "PortalFrontend.h"
#include "quickaccess/QuickAccessHotKey.h"
#include "quickaccess/QuickAccessSettings.h"
#include "quickaccess/QuickAccessShortcutRecorder.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QPushButton>

namespace {

const QString kTaken = QStringLiteral("已被占用");
const QString kCommand = QStringLiteral("orvessa --quick-access");

enum class Portal { absent, refuses, binds, bindsNothing };

} // namespace

Q_DECLARE_METATYPE(Portal)

class PortalSettingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PortalFrontend> m_portal;

    bool preparePortal(Portal portal)
    {
        if (portal == Portal::absent) {
            m_portal.reset();
            return true;
        }
        if (!m_portal) {
            m_portal = std::make_unique<PortalFrontend>(QDBusConnection::sessionBus(),
                                                        qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
            if (!m_portal->start()) return false;
        }
        const QString mode = portal == Portal::refuses ? QStringLiteral("refuse")
                             : portal == Portal::binds ? QStringLiteral("bind")
                                                       : QStringLiteral("empty");
        return m_portal->control(QStringLiteral("SetBindMode"), {mode}).type() == QDBusMessage::ReplyMessage;
    }

    // Everything the section shows as text.
    static QString shownText(QuickAccessSettings& section)
    {
        QStringList texts;
        for (QLabel* label : section.findChildren<QLabel*>())
            if (label->isVisibleTo(&section)) texts << label->text();
        texts << section.recorder()->text() << section.enabledToggle()->text();
        return texts.join(QLatin1Char('\n'));
    }

    struct Section {
        QuickAccessFixture f;
        std::unique_ptr<QuickAccessSettings> section;

        bool open()
        {
            f.controller.reset();
            QuickAccessPorts ports;
            ports.registrar = std::make_shared<QuickAccessHotKey>();
            f.controller = std::make_unique<QuickAccessController>(f.preferences, ports);
            f.start();
            section = std::make_unique<QuickAccessSettings>(*f.controller);
            section->show();
            return QTest::qWaitForWindowExposed(section.get());
        }
        bool shown(QWidget* w) const { return w->isVisibleTo(section.get()); }
    };

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        // A Wayland session; the application runs offscreen here, so only the session says so.
        qputenv("XDG_SESSION_TYPE", "wayland");
    }
    void cleanupTestCase() { m_portal.reset(); }
    void cleanup() { qunsetenv("XDG_CURRENT_DESKTOP"); }

    // Where the desktop cannot give the application a global shortcut, the section says what works instead, and
    // nothing shows a combination as being in force.
    void whenTheDesktopCannot_data()
    {
        QTest::addColumn<Portal>("portal");
        QTest::addColumn<QString>("message");
        QTest::newRow("no portal") << Portal::absent
                                   << QuickAccessShortcutError::messageFor(
                                          QuickAccessShortcutError::noGlobalShortcutsCase);
        QTest::newRow("portal refuses") << Portal::refuses
                                        << QuickAccessShortcutError::messageFor(
                                               QuickAccessShortcutError::desktopRefused);
    }
    void whenTheDesktopCannot()
    {
        QFETCH(Portal, portal);
        QFETCH(QString, message);
        QVERIFY(preparePortal(portal));
        Section s;
        QVERIFY(s.open());

        QVERIFY(!s.f.controller->shortcutActive());
        QCOMPARE(s.f.controller->menuTitle(), QStringLiteral("快速取用"));
        QVERIFY(s.shown(s.section->noGlobalShortcutsLabel()));
        QCOMPARE(s.section->noGlobalShortcutsLabel()->text(), message);
        QVERIFY(message.contains(kCommand));
        QVERIFY(!s.shown(s.section->errorLabel()));
        QVERIFY2(!shownText(*s.section).contains(kTaken), qPrintable(shownText(*s.section)));
        QVERIFY(!s.section->enabledToggle()->isChecked());
        QVERIFY(!s.section->recorder()->isEnabled());
        // The caption names no shortcut.
        QVERIFY(!s.section->captionLabel()->text().contains(QStringLiteral("快捷键 ")));

        // Turning it on tries again and fails the same way.
        QCheckBox* toggle = s.section->enabledToggle();
        const QPoint box(6, toggle->height() / 2);
        QTest::mouseClick(toggle, Qt::LeftButton, {}, box);
        QVERIFY(!toggle->isChecked());
        QCOMPARE(s.section->noGlobalShortcutsLabel()->text(), message);
        QVERIFY(!shownText(*s.section).contains(kTaken));
    }

    void whenTheDesktopBinds()
    {
        QVERIFY(preparePortal(Portal::binds));
        Section s;
        QVERIFY(s.open());
        QVERIFY(s.f.controller->shortcutActive());
        QCOMPARE(s.f.controller->desktopTrigger(), std::optional<QString>(QStringLiteral("CTRL+ALT+space")));
        QCOMPARE(s.f.controller->menuTitle(), QStringLiteral("快速取用 · CTRL+ALT+space"));
        QVERIFY(s.section->enabledToggle()->isChecked());
        QVERIFY(!s.shown(s.section->errorLabel()));
        QVERIFY(!s.shown(s.section->noGlobalShortcutsLabel()));
        QVERIFY(s.shown(s.section->desktopBindingLabel()));
        QCOMPARE(s.section->desktopBindingLabel()->text(),
                 QuickAccessSettings::assignedText(QStringLiteral("CTRL+ALT+space")));
        QCOMPARE(s.section->recorder()->text(), QStringLiteral("CTRL+ALT+space"));
        QCOMPARE(m_portal->control(QStringLiteral("Activate")).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(s.f.controller->panelVisible());
    }

    // Plasma 5.27: the bind answers with no shortcut; the user assigns the key in the desktop's settings later.
    void whenTheDesktopAssignsLater()
    {
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        QVERIFY(preparePortal(Portal::bindsNothing));
        Section s;
        QVERIFY(s.open());
        QVERIFY(!s.f.controller->shortcutActive());
        QVERIFY(!s.f.controller->registrationError());
        QCOMPARE(s.f.controller->menuTitle(), QStringLiteral("快速取用"));
        QVERIFY(s.section->enabledToggle()->isChecked());
        QVERIFY(s.shown(s.section->desktopBindingLabel()));
        const QString where = s.section->desktopBindingLabel()->text();
        QVERIFY2(where.contains(QStringLiteral("系统设置 → 快捷键")) && where.contains(QStringLiteral("“快速取用”")),
                 qPrintable(where));
        QCOMPARE(s.section->recorder()->text(), QuickAccessSettings::unassignedRecorderText());
        QVERIFY(!shownText(*s.section).contains(kTaken));
        // The session stays open for the desktop to report the key.
        QTest::qWait(300);
        QCOMPARE(m_portal->openSessions().size(), 1);

        QCOMPARE(m_portal->control(QStringLiteral("AssignTrigger"), {QStringLiteral("Ctrl+Alt+Space")}).type(),
                 QDBusMessage::ReplyMessage);
        QTRY_VERIFY(s.f.controller->shortcutActive());
        QCOMPARE(s.section->desktopBindingLabel()->text(),
                 QuickAccessSettings::assignedText(QStringLiteral("Ctrl+Alt+Space")));
        QCOMPARE(s.section->recorder()->text(), QStringLiteral("Ctrl+Alt+Space"));
        QCOMPARE(s.f.controller->menuTitle(), QStringLiteral("快速取用 · Ctrl+Alt+Space"));
        QVERIFY(s.section->captionLabel()->text().contains(QStringLiteral("Ctrl+Alt+Space")));
        QCOMPARE(m_portal->control(QStringLiteral("Activate")).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(s.f.controller->panelVisible());
    }

    // The portal comes up later (the desktop started it late): turning the shortcut on then works.
    void portalStartedLater()
    {
        QVERIFY(preparePortal(Portal::absent));
        Section s;
        QVERIFY(s.open());
        QVERIFY(s.shown(s.section->noGlobalShortcutsLabel()));

        QVERIFY(preparePortal(Portal::binds));
        QCheckBox* toggle = s.section->enabledToggle();
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(6, toggle->height() / 2));
        QVERIFY(toggle->isChecked());
        QVERIFY(s.f.controller->shortcutActive());
        QVERIFY(!s.shown(s.section->errorLabel()));
        QVERIFY(!s.shown(s.section->noGlobalShortcutsLabel()));
        QVERIFY(s.section->recorder()->isEnabled());
        QCOMPARE(m_portal->control(QStringLiteral("Activate")).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(s.f.controller->panelVisible());
    }
};

QTEST_MAIN(PortalSettingsTest)
#include "tst_portal_settings.moc"
