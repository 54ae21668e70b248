#pragma once

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

// An error alert shows its texts as plain text, wide enough to read, in the colours of the current appearance.
// Records a failure of the running test; the caller returns when QTest::currentTestFailed().
inline void verifyPlainAlertInAppearance(QMessageBox* alert)
{
    QVERIFY(alert);
    QCOMPARE(alert->palette().color(QPalette::Window), qApp->palette().color(QPalette::Window));
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        auto* label = alert->findChild<QLabel*>(QLatin1String(name));
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->palette().color(QPalette::WindowText), qApp->palette().color(QPalette::WindowText));
        QVERIFY(label->minimumWidth() >= 280);
    }
}
