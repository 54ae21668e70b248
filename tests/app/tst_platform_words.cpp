// The check every screenshot runs: words of another platform are found wherever a screen can show them, and the
// texts that name another product as that product are let through.
#include "PlatformWords.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

// Each test puts a text into a widget and asks PlatformWords::inApplication() what it finds. That
// call is given no window, so a widget left over from one row could add to the count of the next;
// cleanup() runs after every row to prevent this.
class PlatformWordsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        // A menu or message box parented to a window is a top-level widget too, so it can be
        // listed beside its parent. Deleting the parent deletes it as well; its QPointer then
        // turns null and the delete does nothing, where a raw pointer would be freed twice.
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets()) windows << w;
        for (const QPointer<QWidget>& w : windows) delete w.data();
    }

    void wordsAreFoundWhereverTheyAreShown_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("text");
        // The rows come from the list itself, so a word added there is tested as a label and as a
        // menu entry without a change here.
        for (const QString& word : PlatformWords::forbidden()) {
            QTest::newRow(qPrintable(QStringLiteral("label ") + word)) << "label" << (QStringLiteral("开启") + word);
            QTest::newRow(qPrintable(QStringLiteral("menu ") + word)) << "menu" << (QStringLiteral("快速取用 · ") + word);
        }
        QTest::newRow("window title") << "title" << QStringLiteral("iCloud 加密同步");
        QTest::newRow("button") << "button" << QStringLiteral("连接已有 iCloud 密码库");
        QTest::newRow("placeholder") << "placeholder" << QStringLiteral("Apple 账户");
        QTest::newRow("tool tip") << "tooltip" << QStringLiteral("⌃⌥空格");
        QTest::newRow("picker") << "combo" << QStringLiteral("系统钥匙串");
        QTest::newRow("list row") << "list" << QStringLiteral("已与 iCloud 同步");
        QTest::newRow("alert text") << "alert" << QStringLiteral("此设备当前不能使用 Face ID 或 Touch ID。");
        QTest::newRow("hidden tray menu") << "tray" << QStringLiteral("可从菜单栏打开");
    }
    void wordsAreFoundWhereverTheyAreShown()
    {
        QFETCH(QString, place);
        QFETCH(QString, text);
        // Left to cleanup() to delete, which also covers a check that fails and returns early. It
        // is never shown, so texts must be found in hidden windows too.
        auto* window = new QWidget;
        auto* layout = new QVBoxLayout(window);
        if (place == "label") layout->addWidget(new QLabel(text));
        if (place == "title") window->setWindowTitle(text);
        if (place == "button") layout->addWidget(new QPushButton(text));
        if (place == "placeholder") {
            auto* line = new QLineEdit;
            line->setPlaceholderText(text);
            layout->addWidget(line);
        }
        if (place == "tooltip") window->setToolTip(text);
        if (place == "combo") {
            auto* combo = new QComboBox;
            // The first entry becomes the current one, so the text sits in an entry the closed
            // picker does not display.
            combo->addItems({QStringLiteral("系统"), text});
            layout->addWidget(combo);
        }
        if (place == "list") {
            auto* list = new QListWidget;
            list->addItem(text);
            layout->addWidget(list);
        }
        if (place == "menu") {
            // The menu belongs to the window but is never opened or put in the layout.
            auto* menu = new QMenu(window);
            menu->addAction(text);
        }
        if (place == "alert") {
            auto* alert = new QMessageBox(window);
            alert->setInformativeText(text);
        }
        if (place == "tray") {
            auto* tray = new QMenu; // parentless, as a tray icon's menu is
            tray->addAction(text);
        }
        const QStringList found = PlatformWords::inApplication();
        // Exactly one: a second entry would mean the same text was reported twice or something
        // else was picked up.
        QCOMPARE(found.size(), 1);
        // Only the end is compared, which leaves room for a prefix before the text.
        QVERIFY2(found.first().endsWith(text), qPrintable(found.first()));
    }

    void textsNamingAnotherProductAreKept_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("example title") << QStringLiteral("例如：Apple 账号");
        QTest::newRow("import source") << QStringLiteral("苹果“密码” / Safari");
        QTest::newRow("export steps") << QStringLiteral("在 Mac 的“密码”应用中，选择文件 → 导出所有密码，保存为 CSV。");
        QTest::newRow("an item the user named") << QStringLiteral("Apple 账号");
        // The row starts with the kept title and goes on with other fields; the lower-case
        // "icloud" in the last one must pass as well.
        QTest::newRow("that item's row") << QStringLiteral("Apple 账号，登录账号，zhang.wei@icloud.com");
        QTest::newRow("words of this platform") << QStringLiteral("开启云端加密同步 · Ctrl+Alt+空格 · 系统密钥环");
    }
    void textsNamingAnotherProductAreKept()
    {
        QFETCH(QString, text);
        // On the stack, so it is gone before cleanup() lists the windows; it takes the line edit
        // and the label with it.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* line = new QLineEdit;
        // The same text goes into a placeholder and a label, so it has to be let through in both
        // places.
        line->setPlaceholderText(text);
        layout->addWidget(line);
        layout->addWidget(new QLabel(text));
        QCOMPARE(PlatformWords::inApplication(), QStringList());
    }

    void aKeptTextDoesNotHideAForbiddenOneBesideIt_data()
    {
        QTest::addColumn<QString>("text");
        // The words up to the comma match a kept text, but Touch ID follows, so the whole must
        // still be reported.
        QTest::newRow("example title") << QStringLiteral("例如：Apple 账号，或使用 Touch ID");
        QTest::newRow("item row") << QStringLiteral("Apple 账号，已与 iCloud 同步");
        // Contains the kept title after another word. Letting a text through merely because it
        // contains "Apple 账号" would miss this one.
        QTest::newRow("not the item") << QStringLiteral("登录 Apple 账号");
    }
    void aKeptTextDoesNotHideAForbiddenOneBesideIt()
    {
        QFETCH(QString, text);
        QLabel label(text);
        QCOMPARE(PlatformWords::inApplication().size(), 1);
    }
};

QTEST_MAIN(PlatformWordsTest)
#include "tst_platform_words.moc"
