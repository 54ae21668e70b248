/*
 * Drives the copy button and the masked field with simulated mouse clicks and reads the effect
 * back from the model, the clipboard and the widgets themselves. Each test builds its own
 * AppFixture first and its widgets after it, so the widgets are destroyed before the model they
 * were given. The widgets are shown before they are checked, because isVisible() stays false for a
 * child of a window that was never shown.
 */
#include "AppFixture.h"

#include "app/CopyAction.h"
#include "app/SecretField.h"
#include "app/SelectableText.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

class CopyAndSecret : public QObject {
    Q_OBJECT

private slots:
    void copyGoesThroughTheSessionAndShowsTheCheckMark()
    {
        AppFixture f;
        CopyAction button(*f.model, QStringLiteral("me@example.com"), QStringLiteral("账号"), QStringLiteral("复制账号"),
                          QStringLiteral("doc.on.doc"), QStringLiteral("copyAccount"), false);
        button.show();
        QCOMPARE(button.accessibleName(), QStringLiteral("复制账号"));
        QCOMPARE(button.toolTip(), QStringLiteral("复制账号"));
        QCOMPARE(button.objectName(), QStringLiteral("copyAccount"));
        // Zeroing the time first makes the later check prove that the click recorded activity, not
        // that the setup did.
        f.model->setLastActivity(0);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(f.clipboard->text(), QStringLiteral("me@example.com"));
        QVERIFY(f.model->lastActivity() > 0);
        QVERIFY(f.model->notice().has_value());
        QVERIFY(button.copied());
        QCOMPARE(button.accessibleName(), QStringLiteral("已复制账号"));
    }

    void aSecondCopyRestartsThePeriod()
    {
        AppFixture f;
        CopyAction button(*f.model, QStringLiteral("v"), QStringLiteral("密码"), std::nullopt, QStringLiteral("doc.on.doc"),
                          QString(), true);
        // The first click alone would run out at 300 ms. The second, at about 200 ms, moves the
        // end to about 500 ms, so the check near 400 ms passes only if the period was restarted.
        button.setResetInterval(300);
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::qWait(200);
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::qWait(200); // 400 ms after the first copy, 200 after the second
        QVERIFY(button.copied());
        // Polls instead of checking at a fixed time, so a slow machine does not fail the test.
        QTRY_VERIFY(!button.copied());
    }

    void aNewValueOrLeavingTheScreenResets()
    {
        AppFixture f;
        CopyAction button(*f.model, QStringLiteral("v"), QStringLiteral("密码"), std::nullopt, QStringLiteral("doc.on.doc"),
                          QString(), false);
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        QVERIFY(button.copied());
        // The check mark speaks for the value that was copied; left on, it would claim that "w" is
        // on the clipboard.
        button.setValue(QStringLiteral("w"));
        QVERIFY(!button.copied());
        // setValue() has already cleared the state, so a new copy is needed for the check after
        // hide() to mean anything.
        QTest::mouseClick(&button, Qt::LeftButton);
        button.hide();
        QVERIFY(!button.copied());
        button.setValue(QString());
        QVERIFY(!button.isEnabled()); // an empty value cannot be copied
    }

    void secretFieldMasksUntilRevealed()
    {
        AppFixture f;
        SecretField field(*f.model, QStringLiteral("密码"), QStringLiteral("p@ss"), true);
        field.show();
        QCOMPARE(field.valueText()->text(), SecretField::maskText());
        QVERIFY(field.revealButton()->isVisible());
        QCOMPARE(field.revealButton()->accessibleName(), QStringLiteral("显示密码"));
        QVERIFY(field.copyButton()->isVisible());
        f.model->setLastActivity(0);
        QTest::mouseClick(field.revealButton(), Qt::LeftButton);
        QCOMPARE(field.valueText()->text(), QStringLiteral("p@ss"));
        QCOMPARE(field.revealButton()->accessibleName(), QStringLiteral("隐藏密码"));
        QVERIFY(f.model->lastActivity() > 0); // revealing counts as activity
        // The field is still revealed here, so the mask below shows that setValue() drops the
        // revealed state.
        field.setValue(QStringLiteral("<b>other</b>"));
        QCOMPARE(field.valueText()->text(), SecretField::maskText()); // a new value is masked first
        field.setRevealed(true);
        QCOMPARE(field.valueText()->text(), QStringLiteral("<b>other</b>")); // shown as typed, never as markup
    }

    void secretFieldEmptyAndPlainValues()
    {
        AppFixture f;
        SecretField empty(*f.model, QStringLiteral("网址"), QString(), true);
        empty.show();
        // Although this field is a secret, an empty value shows the "not filled in" text instead
        // of the mask.
        QCOMPARE(empty.valueText()->text(), QStringLiteral("未填写"));
        QVERIFY(!empty.revealButton()->isVisible());
        QVERIFY(!empty.copyButton()->isVisible());
        SecretField plain(*f.model, QStringLiteral("账号"), QStringLiteral("me"), false);
        plain.show();
        QCOMPARE(plain.valueText()->text(), QStringLiteral("me"));
        QVERIFY(!plain.revealButton()->isVisible());
        QVERIFY(plain.copyButton()->isVisible());
    }
};

QTEST_MAIN(CopyAndSecret)
#include "tst_copy_and_secret.moc"
