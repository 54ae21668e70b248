/*
 * Runs FocusReturn against a real X11 window manager: a test activates an OtherWindow, has
 * remember() note it, lets the panel take the focus and checks what restore() does. Activation is
 * asynchronous, so the helpers poll for the active window instead of trusting the request. One
 * panel widget serves all the tests, from initTestCase to cleanupTestCase, while each test makes
 * its own FocusReturn.
 */
#include "OtherWindow.h"
#include "WindowManager.h"
#include "platform/FocusReturn.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <memory>

namespace {

// Activates a window the way the user would (a pager request), and waits until the window manager did.
bool activate(quint32 window)
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(window)});
    // The exit code of xdotool is not looked at: only the active window decides, so a request the
    // window manager ignores shows up as false after 20 seconds.
    return QTest::qWaitFor([window] { return FocusReturn::activeWindow() == window; }, 20000);
}

bool mapped(const OtherWindow& window)
{
    return QTest::qWaitFor([&window] { return window.viewable(); }, 20000);
}

} // namespace

class FocusReturnTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_panel;

    quint32 panelID() const { return quint32(m_panel->winId()); }

    // The panel takes the keyboard the way the quick-access panel does: it activates itself.
    bool activatePanel()
    {
        m_panel->show();
        m_panel->raise();
        m_panel->activateWindow();
        // A window manager may refuse a window that activates itself, so after 3 seconds without
        // success the pager request takes over, with up to 20 seconds more.
        if (QTest::qWaitFor([this] { return FocusReturn::activeWindow() == panelID(); }, 3000)) return true;
        return activate(panelID());
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_panel = std::make_unique<QWidget>();
        m_panel->setWindowTitle(QStringLiteral("panel"));
        m_panel->resize(320, 240);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get(), 30000));
    }

    void cleanupTestCase() { m_panel.reset(); }

    void returnsFocusToTheWindowActiveBefore()
    {
        OtherWindow other;
        QVERIFY(mapped(other));
        QVERIFY(activate(other.id()));
        FocusReturn focus;
        focus.remember();
        QCOMPARE(focus.rememberedWindow(), other.id());

        QVERIFY(activatePanel());
        QVERIFY(focus.restore());
        QTRY_COMPARE(FocusReturn::activeWindow(), other.id());
        // A successful restore uses up the remembered window; 0 means none is held.
        QCOMPARE(focus.rememberedWindow(), 0u);
    }

    void returnsToTheLastOfSeveralWindows()
    {
        OtherWindow first;
        OtherWindow second;
        QVERIFY(mapped(first) && mapped(second));
        QVERIFY(activate(second.id()));
        // Activation order is the reverse of creation order, so a FocusReturn that picked the
        // newest window would return to second and fail.
        QVERIFY(activate(first.id()));
        FocusReturn focus;
        focus.remember();
        QCOMPARE(focus.rememberedWindow(), first.id());

        QVERIFY(activatePanel());
        QVERIFY(focus.restore());
        QTRY_COMPARE(FocusReturn::activeWindow(), first.id());
    }

    void goneWindowIsLeftAlone()
    {
        FocusReturn focus;
        {
            OtherWindow other;
            QVERIFY(mapped(other));
            QVERIFY(activate(other.id()));
            focus.remember();
            QCOMPARE(focus.rememberedWindow(), other.id());
            // The panel is already active when the window goes, so the window manager has no
            // active window to replace.
            QVERIFY(activatePanel());
            other.destroy();
        }
        QVERIFY(!focus.restore());
        QCOMPARE(FocusReturn::activeWindow(), panelID());
    }

    void ownWindowIsNotRemembered()
    {
        QVERIFY(activatePanel());
        FocusReturn focus;
        focus.remember();
        QCOMPARE(focus.rememberedWindow(), 0u);
        QVERIFY(!focus.restore());
    }

    void forgottenWindowIsNotActivated()
    {
        OtherWindow other;
        QVERIFY(mapped(other));
        QVERIFY(activate(other.id()));
        FocusReturn focus;
        focus.remember();
        focus.forget();
        QVERIFY(activatePanel());
        QVERIFY(!focus.restore());
        QCOMPARE(FocusReturn::activeWindow(), panelID());
    }
};

int main(int argc, char** argv)
{
    // Declared before the application, so it is running when Qt connects to the X server and is
    // destroyed last.
    WindowManager windowManager;
    if (!windowManager.running()) {
        qCritical("openbox did not start");
        return 1;
    }
    QApplication application(argc, argv);
    FocusReturnTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_focus_return.moc"
