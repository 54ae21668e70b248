// The notes field: plain text, hint, line spacing, focus both ways, input-method composition, scrolling.
#include "EditorFixture.h"

#include "app/Palette.h"
#include "browser/NotesEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

// Tests NotesEditor as a live widget in a shown window, next to a line edit that gives the focus
// somewhere else to go. Text reaches the editor through keys, the clipboard, input-method events
// or setBoundText(), and is read back through boundText(), toPlainText(), the textEdited signal or
// pictures of the viewport. The line edit is given the focus before the window shows, so a test
// that needs the editor focused asks for it. The layout hands both widgets to the window, which
// deletes them.
struct Host {
    QWidget window;
    NotesEditor* notes;
    QLineEdit* other;
    explicit Host(const QString& hint = QStringLiteral("补充说明、找回方式或其他信息…"))
    {
        auto* layout = new QVBoxLayout(&window);
        notes = new NotesEditor(hint);
        // The fixed size makes pictures from two hosts comparable and lets the long text of the
        // scrolling test overflow.
        notes->setFixedSize(420, 108);
        notes->setCursorWidth(0); // pictures compared below never depend on the blinking caret
        other = new QLineEdit;
        layout->addWidget(notes);
        layout->addWidget(other);
        other->setFocus();
        window.show();
        (void)QTest::qWaitForWindowExposed(&window, 30000);
    }
};

// Grabs the viewport only, so the frame and scroll bars around it play no part in comparisons.
QImage snapshot(NotesEditor* notes)
{
    notes->viewport()->repaint();
    return notes->viewport()->grab().toImage();
}

// Each block carries its own format, so a single paragraph added without the spacing is enough to
// return false. Both the type and the value must match.
bool everyBlockSpaced(const QTextDocument* document)
{
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat f = b.blockFormat();
        if (f.lineHeightType() != QTextBlockFormat::LineDistanceHeight || f.lineHeight() != NotesEditor::lineSpacing)
            return false;
    }
    return true;
}

} // namespace

class NotesEditorTest : public QObject {
    Q_OBJECT

private slots:
    // Compares an editor that has a hint with one that has none, then locates the hint by its
    // pixels.
    void hintIsDrawnOnlyWhileEmpty()
    {
        Host host;
        const QImage withHint = snapshot(host.notes);
        // Braces are needed: with parentheses this line would declare a function.
        Host bare{QString()};
        const QImage withoutHint = snapshot(bare.notes);
        QVERIFY(withHint != withoutHint);
        // An empty hint draws nothing: the viewport is untouched.
        const QRgb corner = withoutHint.pixel(1, 1);
        // Samples every second pixel in both directions against one background pixel.
        for (int y = 0; y < withoutHint.height(); y += 2)
            for (int x = 0; x < withoutHint.width(); x += 2)
                QCOMPARE(withoutHint.pixel(x, y), corner);

        // The hint starts where the first typed character would.
        int left = withHint.width(), top = withHint.height();
        // Finds the leftmost and topmost pixel that differs from the background. Both start at the
        // picture's size, so a hint that was not drawn would fail the range checks below.
        for (int y = 0; y < withHint.height(); ++y)
            for (int x = 0; x < withHint.width(); ++x)
                if (withHint.pixel(x, y) != corner) {
                    left = qMin(left, x);
                    top = qMin(top, y);
                }
        // The caret stands at 12; the ink of a glyph may begin a pixel or two to the right of it,
        // so a small range is accepted.
        QVERIFY2(left >= 12 && left <= 14, qPrintable(QString::number(left)));
        QVERIFY2(top >= 10 && top <= 16, qPrintable(QString::number(top)));
        QCOMPARE(host.notes->cursorRect().left(), 12);

        host.notes->setFocus();
        QTest::keyClick(host.notes, Qt::Key_A);
        const QImage typed = snapshot(host.notes);
        QVERIFY(typed != withHint);
        QTest::keyClick(host.notes, Qt::Key_Backspace);
        // The first picture was taken without focus, so the focus goes back before the two are
        // compared.
        host.other->setFocus();
        QCOMPARE(snapshot(host.notes), withHint);
    }

    // Covers three ways in: typing, setBoundText() and pasting.
    void linesAreSpacedHoweverTextArrives()
    {
        Host host;
        host.notes->setFocus();
        typeText(host.notes, QStringLiteral("一\n二"));
        QVERIFY(everyBlockSpaced(host.notes->document()));
        host.notes->setBoundText(QStringLiteral("a\nb\nc"));
        QVERIFY(everyBlockSpaced(host.notes->document()));
        auto* data = new QMimeData;
        data->setText(QStringLiteral("x\ny"));
        // The clipboard takes ownership of the data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
        host.notes->paste();
        QVERIFY(everyBlockSpaced(host.notes->document()));
        const QTextBlock first = host.notes->document()->begin();
        const QTextBlock second = first.next();
        // Measures the laid-out distance between the tops of the first two blocks, which shows
        // that the spacing takes effect and is not merely stored in the format. The half pixel
        // allows for rounding.
        const qreal step = host.notes->document()->documentLayout()->blockBoundingRect(second).top() -
                           host.notes->document()->documentLayout()->blockBoundingRect(first).top();
        const qreal line = first.layout()->lineAt(0).height();
        QVERIFY2(step >= line + NotesEditor::lineSpacing - 0.5, qPrintable(QString::number(step)));
    }

    void pasteIsPlainText()
    {
        Host host;
        QSignalSpy edits(host.notes, &NotesEditor::textEdited);
        auto* rich = new QMimeData;
        // The clipboard offers HTML and plain text together; a QTextEdit left to its defaults
        // would insert the HTML.
        rich->setHtml(QStringLiteral("<b style=\"color:red\">粗体</b> <a href=\"https://x.example\">链接</a>"));
        rich->setText(QStringLiteral("粗体 链接"));
        QGuiApplication::clipboard()->setMimeData(rich);
        QVERIFY(host.notes->canPaste());
        host.notes->paste();
        QCOMPARE(host.notes->toPlainText(), QStringLiteral("粗体 链接"));
        QCOMPARE(edits.last().first().toString(), QStringLiteral("粗体 链接"));
        // Looks at each formatted run, since bold, a link or a colour could survive while
        // toPlainText() reads correctly.
        for (QTextBlock b = host.notes->document()->begin(); b.isValid(); b = b.next())
            for (const QTextLayout::FormatRange& r : b.textFormats()) {
                QVERIFY(r.format.fontWeight() <= QFont::Normal);
                QVERIFY(!r.format.isAnchor());
                QVERIFY(!r.format.hasProperty(QTextFormat::ForegroundBrush));
            }

        auto* image = new QMimeData;
        // An image without text cannot be pasted, and calling paste() anyway must leave the text
        // as it was.
        image->setImageData(QImage(8, 8, QImage::Format_RGB32));
        QGuiApplication::clipboard()->setMimeData(image);
        QVERIFY(!host.notes->canPaste());
        host.notes->paste();
        QCOMPARE(host.notes->toPlainText(), QStringLiteral("粗体 链接"));

        // Copying out gives plain text as well.
        host.notes->selectAll();
        host.notes->copy();
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->hasHtml(), false);

        // One undo removes the whole paste; the refused image and the copy must not have added
        // steps of their own.
        host.notes->undo();
        QCOMPARE(host.notes->toPlainText(), QString());
        host.notes->redo();
        QCOMPARE(host.notes->toPlainText(), QStringLiteral("粗体 链接"));
    }

    // QTextDocument turns line endings into blocks, and toPlainText() returns no-break spaces and
    // Unicode separators as ordinary spaces and line feeds. The stored text therefore cannot be
    // rebuilt from the document alone, and these rows hold the characters that would be lost.
    void untouchedCharactersStayExact_data()
    {
        QTest::addColumn<QString>("stored");
        const QString crlf = QStringLiteral("第一行\r\n第二行\r\n");
        const QString special = QStringLiteral("a\u00a0b\u2028c\u2029d");
        QTest::newRow("CR LF") << crlf;
        QTest::newRow("no-break space and Unicode separators") << special;
        QTest::newRow("lone CR, mixed endings") << QStringLiteral("x\ry\r\n\nz\u2029\r\n");
        QTest::newRow("CR LF at both ends") << QStringLiteral("\r\nmid\u00a0\r\n");
    }
    void untouchedCharactersStayExact()
    {
        QFETCH(QString, stored);
        Host host;
        host.notes->setBoundText(stored);
        QCOMPARE(host.notes->boundText(), stored);
        host.notes->setFocus();
        // Created after setBoundText(), so it records only what the keys below cause.
        QSignalSpy edits(host.notes, &NotesEditor::textEdited);

        host.notes->moveCursor(QTextCursor::End);
        QTest::keyClicks(host.notes, QStringLiteral("z"));
        // An edit at the end must leave everything before it exact: the CR LF row has to report
        // both its CR LF pairs followed by z.
        QCOMPARE(edits.last().first().toString(), stored + QStringLiteral("z"));
        QTest::keyClick(host.notes, Qt::Key_Backspace);
        QCOMPARE(edits.last().first().toString(), stored);

        host.notes->moveCursor(QTextCursor::Start);
        QTest::keyClicks(host.notes, QStringLiteral("A"));
        QCOMPARE(host.notes->boundText(), QStringLiteral("A") + stored);
        QTest::keyClick(host.notes, Qt::Key_Delete); // the character after the caret: the first of the stored text
        QCOMPARE(host.notes->boundText().left(1), QStringLiteral("A"));
        // The rest must be a tail of the stored text. The length is left open because one Delete
        // may take a leading CR LF as a single character.
        QVERIFY(stored.endsWith(host.notes->boundText().mid(1)));
        // Undone back to the start, the text is the stored one again.
        QTest::keyClick(host.notes, Qt::Key_Z, Qt::ControlModifier);
        // One undo takes back the Delete, the other the typed A. The earlier z was already removed
        // by its Backspace.
        QTest::keyClick(host.notes, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(host.notes->boundText(), stored);
    }

    // The stored CR LF stays, while new breaks become a plain line feed. That includes
    // Shift+Return, for which QTextEdit inserts a Unicode line separator instead of a new
    // paragraph.
    void typedLineBreaksAreLineFeeds()
    {
        Host host;
        host.notes->setBoundText(QStringLiteral("one\r\ntwo"));
        host.notes->setFocus();
        host.notes->moveCursor(QTextCursor::End);
        QTest::keyClick(host.notes, Qt::Key_Return);
        QTest::keyClicks(host.notes, QStringLiteral("three"));
        QTest::keyClick(host.notes, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(host.notes, QStringLiteral("four"));
        QCOMPARE(host.notes->boundText(), QStringLiteral("one\r\ntwo\nthree\nfour"));
    }

    void compositionIsNeverReplaced()
    {
        Host host;
        host.notes->setBoundText(QStringLiteral("前文"));
        host.notes->setFocus();
        host.notes->moveCursor(QTextCursor::End);
        QSignalSpy edits(host.notes, &NotesEditor::textEdited);
        // A preedit string without a commit starts a composition: "zhong" lives in the block's
        // layout and is not part of the document's text.
        QInputMethodEvent preedit(QStringLiteral("zhong"), {});
        QCoreApplication::sendEvent(host.notes, &preedit);
        QVERIFY(host.notes->isComposing());
        // Text set during a composition must not be applied, as replacing the document would
        // destroy the preedit.
        host.notes->setBoundText(QStringLiteral("别的"));
        QCOMPARE(host.notes->toPlainText(), QStringLiteral("前文"));
        QCOMPARE(host.notes->textCursor().block().layout()->preeditAreaText(), QStringLiteral("zhong"));

        // The commit event has an empty preedit string, which ends the composition. The result
        // builds on the text that was kept: 前文 plus 中.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("中"));
        QCoreApplication::sendEvent(host.notes, &commit);
        QVERIFY(!host.notes->isComposing());
        QCOMPARE(edits.last().first().toString(), QStringLiteral("前文中"));
        // Composition over, the owner's text applies again.
        host.notes->setBoundText(QStringLiteral("别的"));
        QCOMPARE(host.notes->toPlainText(), QStringLiteral("别的"));
    }

    void focusRequestsWaitForTheNextTurn_data()
    {
        QTest::addColumn<bool>("withdrawn");
        QTest::newRow("kept") << false;
        QTest::newRow("withdrawn before the turn") << true;
    }
    // A request for focus takes effect only when the event loop runs again, so withdrawing it
    // before then must cancel it.
    void focusRequestsWaitForTheNextTurn()
    {
        QFETCH(bool, withdrawn);
        Host host;
        host.other->setFocus();
        // Waits until the window is active and the line edit really has the focus; otherwise the
        // checks below would prove nothing.
        QTRY_VERIFY(host.other->hasFocus());
        host.notes->setFocusRequested(true);
        QVERIFY(!host.notes->hasFocus());
        if (withdrawn) host.notes->setFocusRequested(false);
        QTest::qWait(10);
        QCOMPARE(host.notes->hasFocus(), !withdrawn);
        // False never takes focus away.
        host.notes->setFocusRequested(false);
        QTest::qWait(10);
        QCOMPARE(host.notes->hasFocus(), !withdrawn);
    }

    // The focus itself moves at once, but the signal follows from the event loop: hasFocus() is
    // already true while the count is still 0.
    void focusIsReportedOnTheNextTurn()
    {
        Host host;
        QSignalSpy focus(host.notes, &NotesEditor::focusChanged);
        host.notes->setFocus();
        QVERIFY(host.notes->hasFocus());
        QCOMPARE(focus.count(), 0);
        QTRY_COMPARE(focus.count(), 1);
        QCOMPARE(focus.last().first().toBool(), true);
        host.other->setFocus();
        // The count must reach exactly 2, one signal for each change of focus.
        QTRY_COMPARE(focus.count(), 2);
        QCOMPARE(focus.last().first().toBool(), false);
    }

    void longTextScrollsVerticallyOnly()
    {
        Host host;
        QVERIFY(!host.notes->verticalScrollBar()->isVisible());
        // The first line is 16 characters repeated 20 times, 320 without a space, so it fits the
        // width only by wrapping; the ten further lines add to the height.
        host.notes->setBoundText(QStringLiteral("很长的一行文字，没有空格也要换行").repeated(20) +
                                 QStringLiteral("\n下一行").repeated(10));
        QTRY_VERIFY(host.notes->verticalScrollBar()->isVisible());
        QVERIFY(!host.notes->horizontalScrollBar()->isVisible());
        // Stronger than the bar being hidden: with a maximum of 0 there is no sideways range to
        // scroll at all.
        QCOMPARE(host.notes->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(host.notes->objectName(), QStringLiteral("itemNotes"));
        QCOMPARE(host.notes->accessibleName(), QStringLiteral("备注"));
    }
};

QTEST_MAIN(NotesEditorTest)
#include "tst_notes_editor.moc"
