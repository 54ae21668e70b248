// The settings section in a Wayland session, with and without a portal that offers global shortcuts: where none is
// offered, the section says what works instead of sending the user to try other combinations.
#include "../QuickAccessFixture.h"
#include "DBusMock.h"
#include "quickaccess/QuickAccessSettings.h"
#include "quickaccess/QuickAccessHotKey.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QPushButton>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kTaken = QStringLiteral("这个快捷键已被占用或系统不允许使用，请换一组组合键。原设置已保留。");
const QString kNoGlobalShortcuts =
    QStringLiteral("此桌面不提供全局快捷键，换组合键也无法生效：请在系统的键盘设置中，把命令 orvessa --quick-access "
                   "绑定到一组按键。");

enum class Portal { absent, refuses, binds };

QDBusMessage mockCall(const QString& method, const QVariantList& arguments = {})
{
    return DBusMock::call(QDBusConnection::sessionBus(), service, path, method, arguments);
}

} // namespace

Q_DECLARE_METATYPE(Portal)

class PortalSettingsTest : public QObject {
    Q_OBJECT

    DBusMock m_portal{DBusMock::Bus::session, QStringLiteral(ORVESSA_SUPPORT "/portal_shortcuts_template.py"), service};

    // The portal as the row wants it.
    bool preparePortal(Portal portal)
    {
        if (portal == Portal::absent) {
            m_portal.stop();
            return !m_portal.running();
        }
        if (!m_portal.start()) return false;
        const uint code = portal == Portal::refuses ? 1u : 0u;
        return mockCall(QStringLiteral("SetBindResponse"), {code, true}).type() == QDBusMessage::ReplyMessage;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        // A Wayland session; the application runs offscreen here, so only the session says so.
        qputenv("XDG_SESSION_TYPE", "wayland");
    }
    void cleanupTestCase() { m_portal.stop(); }

    void whatTheSectionSays_data()
    {
        QTest::addColumn<Portal>("portal");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("noGlobalShortcutsLine");
        QTest::newRow("no portal") << Portal::absent << false << kTaken << true;
        QTest::newRow("portal refuses the combination") << Portal::refuses << false << kTaken << false;
        QTest::newRow("portal binds") << Portal::binds << true << QString() << false;
    }
    void whatTheSectionSays()
    {
        QFETCH(Portal, portal);
        QFETCH(bool, active);
        QFETCH(QString, error);
        QFETCH(bool, noGlobalShortcutsLine);
        QVERIFY(preparePortal(portal));

        QuickAccessFixture f;
        f.controller.reset();
        auto hotKey = std::make_shared<QuickAccessHotKey>();
        QCOMPARE(hotKey->backend(), QuickAccessHotKey::Backend::portal);
        QuickAccessPorts ports;
        ports.registrar = hotKey;
        f.controller = std::make_unique<QuickAccessController>(f.preferences, ports);
        f.start();
        QuickAccessSettings section(*f.controller);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));

        QCOMPARE(f.controller->shortcutActive(), active);
        QCOMPARE(section.errorLabel()->isVisibleTo(&section), !error.isEmpty());
        if (!error.isEmpty()) QCOMPARE(section.errorLabel()->text(), error);
        QCOMPARE(section.noGlobalShortcutsLabel()->isVisibleTo(&section), noGlobalShortcutsLine);
        QCOMPARE(section.noGlobalShortcutsLabel()->text(), kNoGlobalShortcuts);
        if (active) return;

        // Turning the shortcut off clears both lines; turning it on again fails the same way.
        QCheckBox* toggle = section.enabledToggle();
        // On the box, at the left end of the row.
        const QPoint box(6, toggle->height() / 2);
        QTest::mouseClick(toggle, Qt::LeftButton, {}, box);
        QVERIFY(!toggle->isChecked());
        QVERIFY(!section.errorLabel()->isVisibleTo(&section));
        QVERIFY(!section.noGlobalShortcutsLabel()->isVisibleTo(&section));
        QTest::mouseClick(toggle, Qt::LeftButton, {}, box);
        QVERIFY(!toggle->isChecked());
        QCOMPARE(section.errorLabel()->text(), error);
        QVERIFY(section.errorLabel()->isVisibleTo(&section));
        QCOMPARE(section.noGlobalShortcutsLabel()->isVisibleTo(&section), noGlobalShortcutsLine);
    }

    // The portal comes up later (the desktop started it late): enabling then works and both lines go away.
    void portalStartedLater()
    {
        QVERIFY(preparePortal(Portal::absent));
        QuickAccessFixture f;
        f.controller.reset();
        QuickAccessPorts ports;
        ports.registrar = std::make_shared<QuickAccessHotKey>();
        f.controller = std::make_unique<QuickAccessController>(f.preferences, ports);
        f.start();
        QuickAccessSettings section(*f.controller);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QVERIFY(section.noGlobalShortcutsLabel()->isVisibleTo(&section));

        QVERIFY(preparePortal(Portal::binds));
        QTest::mouseClick(section.restoreDefaultButton(), Qt::LeftButton);
        QVERIFY(f.controller->shortcutActive());
        QVERIFY(!section.errorLabel()->isVisibleTo(&section));
        QVERIFY(!section.noGlobalShortcutsLabel()->isVisibleTo(&section));
        // The panel opens from the portal's shortcut.
        QCOMPARE(mockCall(QStringLiteral("Activate")).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(f.controller->panelVisible());
    }
};

QTEST_MAIN(PortalSettingsTest)
#include "tst_portal_settings.moc"
