// The settings section over the real X hot key, with another X client that takes the combination: every way the
// registration is lost reaches the section, and once the other client lets go, "恢复默认" or the toggle brings the
// hot key back.
#include "../QuickAccessFixture.h"
#include "OtherXClient.h"
#include "quickaccess/QuickAccessHotKey.h"
#include "quickaccess/QuickAccessSettings.h"
#include "quickaccess/QuickAccessShortcutRecorder.h"

#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

namespace {

const QString kTaken = QStringLiteral("这个快捷键已被占用或系统不允许使用，请换一组组合键。原设置已保留。");
constexpr quint16 xControlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr quint32 keysymSpace = 0x20;
constexpr quint32 keysymJ = 0x6a;
constexpr quint32 keysymK = 0x6b;
// On a Dvorak layout k sits where v is on a US one.
constexpr quint32 keysymV = 0x76;
constexpr int timeout = 15000;

const QuickAccessShortcut controlOptionK{40, QuickAccessShortcut::controlMask | QuickAccessShortcut::optionMask,
                                         QStringLiteral("K")};

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool key(const QString& combination)
{
    return xdotool({QStringLiteral("key"), combination});
}

// A real click of the X server's pointer on the widget (at its centre unless told). The server handles the move
// before the click; no --sync, which waits for ever when the pointer is already there.
bool click(QWidget* widget, std::optional<QPoint> at = std::nullopt)
{
    const QPoint point = widget->mapToGlobal(at.value_or(widget->rect().center()));
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool setLayout(const QString& variant)
{
    QStringList arguments{QStringLiteral("us")};
    if (!variant.isEmpty()) arguments << QStringLiteral("-variant") << variant;
    return QProcess::execute(QStringLiteral("setxkbmap"), arguments) == 0;
}

// The section over a controller whose registrar is the desktop's hot key.
struct Section {
    QuickAccessFixture f;
    std::unique_ptr<QuickAccessSettings> section;

    explicit Section(std::optional<QuickAccessShortcut> stored = std::nullopt)
    {
        if (stored) f.preferences->setString(QuickAccessController::shortcutKey(), QString::fromUtf8(stored->toJson()));
        f.controller.reset();
        QuickAccessPorts ports;
        ports.registrar = std::make_shared<QuickAccessHotKey>();
        ports.beep = [] {};
        f.controller = std::make_unique<QuickAccessController>(f.preferences, ports);
        f.start();
        section = std::make_unique<QuickAccessSettings>(*f.controller);
        section->show();
        section->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(section.get()));
    }
    ~Section() { section.reset(); }

    QuickAccessController& controller() { return *f.controller; }
    QuickAccessShortcutRecorder* recorder() { return section->recorder(); }
    bool errorShown() const { return section->errorLabel()->isVisibleTo(section.get()); }
    QString errorText() const { return section->errorLabel()->text(); }
    bool noGlobalShortcutsShown() const { return section->noGlobalShortcutsLabel()->isVisibleTo(section.get()); }

    bool startRecording()
    {
        return click(recorder()) && QTest::qWaitFor([&] { return recorder()->isRecording(); }, timeout);
    }
    // Off and on again, by clicks on the box of the toggle.
    bool switchOffAndOn()
    {
        QCheckBox* toggle = section->enabledToggle();
        const QPoint box(6, toggle->height() / 2);
        if (!click(toggle, box) || !QTest::qWaitFor([&] { return !controller().enabled(); }, timeout)) return false;
        return click(toggle, box) && QTest::qWaitFor([&] { return controller().enabled(); }, timeout);
    }
    bool retry(const QString& how)
    {
        if (how == QLatin1String("restore default")) return click(section->restoreDefaultButton());
        if (how == QLatin1String("record again, Esc")) {
            return startRecording() && key(QStringLiteral("Escape")) &&
                   QTest::qWaitFor([&] { return !recorder()->isRecording(); }, timeout);
        }
        // A change of the keyboard mapping; the space bar stays where it is.
        if (how == QLatin1String("layout change")) return setLayout(QStringLiteral("dvorak"));
        return switchOffAndOn();
    }
    // The combination opens the panel.
    bool opensThePanel(const QString& combination)
    {
        if (controller().panelVisible()) controller().dismiss(false);
        return key(combination) && QTest::qWaitFor([&] { return controller().panelVisible(); }, timeout);
    }
};

} // namespace

class HotKeySettingsTest : public QObject {
    Q_OBJECT

    bool m_layoutChanged = false;

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void cleanup()
    {
        if (m_layoutChanged) setLayout(QString());
        m_layoutChanged = false;
        xdotool({QStringLiteral("keyup"), QStringLiteral("space"), QStringLiteral("k"), QStringLiteral("j"),
                 QStringLiteral("Escape"), QStringLiteral("ctrl"), QStringLiteral("alt")});
    }

    // While the recorder waits the combination is let go; another client takes it before recording ends.
    void combinationTakenWhileRecording_data()
    {
        QTest::addColumn<QString>("retry");
        QTest::newRow("restore default") << QStringLiteral("restore default");
        QTest::newRow("toggle") << QStringLiteral("toggle");
        // Taken back without being registered anew: the registration reports that it works again.
        QTest::newRow("recorder cancelled again") << QStringLiteral("record again, Esc");
        QTest::newRow("keyboard mapping changed") << QStringLiteral("layout change");
    }
    void combinationTakenWhileRecording()
    {
        QFETCH(QString, retry);
        m_layoutChanged = retry == QLatin1String("layout change");
        Section s;
        QVERIFY(s.controller().shortcutActive());
        QVERIFY(s.startRecording());
        OtherXClient other;
        QVERIFY(other.connected());
        QCOMPARE(other.grab(keysymSpace, xControlAlt), 0);

        QVERIFY(key(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!s.recorder()->isRecording(), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(!s.controller().shortcutActive(), timeout);
        QVERIFY(s.errorShown());
        QCOMPARE(s.errorText(), kTaken);
        QVERIFY(!s.noGlobalShortcutsShown());
        QCOMPARE(s.controller().shortcut(), QuickAccessShortcut::defaultShortcut());

        QCOMPARE(s.controller().menuTitle(), QStringLiteral("快速取用"));

        other.ungrab(keysymSpace, xControlAlt);
        QVERIFY(s.retry(retry));
        QTRY_VERIFY_WITH_TIMEOUT(s.controller().shortcutActive(), timeout);
        QVERIFY(!s.errorShown());
        QCOMPARE(s.controller().menuTitle(),
                 QStringLiteral("快速取用 · ") + QuickAccessShortcut::defaultShortcut().displayText());
        QVERIFY(s.section->captionLabel()->text().contains(QuickAccessShortcut::defaultShortcut().displayText()));
        QVERIFY(s.opensThePanel(QStringLiteral("ctrl+alt+space")));
    }

    // A new keyboard layout puts the key where another client holds the combination.
    void combinationTakenOnANewLayout_data()
    {
        QTest::addColumn<QString>("retry");
        QTest::addColumn<QString>("combination");
        QTest::newRow("restore default") << QStringLiteral("restore default") << QStringLiteral("ctrl+alt+space");
        QTest::newRow("toggle") << QStringLiteral("toggle") << QStringLiteral("ctrl+alt+k");
        QTest::newRow("layout switched back") << QString() << QStringLiteral("ctrl+alt+k");
    }
    void combinationTakenOnANewLayout()
    {
        QFETCH(QString, retry);
        QFETCH(QString, combination);
        Section s(controlOptionK);
        QVERIFY(s.controller().shortcutActive());
        OtherXClient other;
        QVERIFY(other.connected());
        QCOMPARE(other.grab(keysymV, xControlAlt), 0);

        m_layoutChanged = true;
        QVERIFY(setLayout(QStringLiteral("dvorak")));
        QTRY_VERIFY_WITH_TIMEOUT(!s.controller().shortcutActive(), timeout);
        QVERIFY(s.errorShown());
        QCOMPARE(s.errorText(), kTaken);
        QCOMPARE(s.controller().shortcut(), controlOptionK);

        if (retry.isEmpty()) {
            // The registration was kept: back on the old layout it works again by itself.
            QVERIFY(setLayout(QString()));
            m_layoutChanged = false;
        } else {
            // The held key is k's on this layout.
            other.ungrab(keysymK, xControlAlt);
            QVERIFY(s.retry(retry));
        }
        QTRY_VERIFY_WITH_TIMEOUT(s.controller().shortcutActive(), timeout);
        QVERIFY(!s.errorShown());
        QVERIFY(s.opensThePanel(combination));
    }

    // The recorder holds the keyboard: a combination another client holds reaches it and is refused.
    void heldCombinationReachesTheRecorder()
    {
        Section s;
        OtherXClient other;
        QVERIFY(other.connected());
        QCOMPARE(other.grab(keysymJ, xControlAlt), 0);
        QVERIFY(s.startRecording());

        QVERIFY(key(QStringLiteral("ctrl+alt+j")));
        QTRY_VERIFY_WITH_TIMEOUT(s.errorShown(), timeout);
        QCOMPARE(s.errorText(), kTaken);
        QVERIFY(!s.recorder()->isRecording());
        QCOMPARE(s.recorder()->text(), QStringLiteral("Ctrl+Alt+空格"));
        QCOMPARE(s.controller().shortcut(), QuickAccessShortcut::defaultShortcut());
        QVERIFY(s.controller().shortcutActive());
        QVERIFY(s.opensThePanel(QStringLiteral("ctrl+alt+space")));
    }
};

QTEST_MAIN(HotKeySettingsTest)
#include "tst_hotkey_settings.moc"
