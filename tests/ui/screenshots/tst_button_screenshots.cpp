// Draws each button style in its states (normal, pressed, disabled; with an icon or a spinner where the style shows
// one) in light and dark into <build>/screenshots/buttons-<mode>.png, at the size each button asks for.
#include "app/EmptyStateCreateButtonStyle.h"
#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "app/UnlockPrimaryStyle.h"
#include "browser/CategoryCreationButtonStyle.h"
#include "browser/EditorMenuButtonStyle.h"
#include "browser/EditorPrimaryButtonStyle.h"
#include "browser/EditorSecondaryButtonStyle.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using Dress = std::function<void(QPushButton&)>;

// One row of the picture. The dress function runs once for each of the row's three buttons, so
// whatever it creates has to belong to the button it is given.
struct Kind {
    QString text;
    Dress dress;
    QSize size; // empty: the button's own size hint
};

QList<Kind> kinds()
{
    auto unlock = [](QPushButton& b) {
        // QWidget::setStyle() does not take ownership, so the style is made a child of the button
        // and dies with it.
        auto* style = new UnlockPrimaryStyle;
        style->setParent(&b);
        b.setStyle(style);
        b.setFont(Typography::system(14, QFont::DemiBold));
    };
    auto empty = [](QPushButton& b) {
        auto* style = new EmptyStateCreateButtonStyle;
        style->setParent(&b);
        b.setStyle(style);
        // Its shadow is a graphics effect of its own, which draws nothing for a button that is not shown.
        b.ensurePolished();
        // Polishing has to come first: it lets the style put its effect on, and passing null then
        // deletes it. In the other order the effect would come back when rendering polishes the
        // button.
        b.setGraphicsEffect(nullptr);
    };
    // The order here is the order of the rows from top to bottom. Fixed sizes are for buttons
    // whose width is set from outside; the very long category name at 181 pixels shows what
    // happens when the text has no room.
    return {
        {QStringLiteral("解锁密码库"), unlock, QSize(352, 44)},
        {QStringLiteral("解锁密码库"),
         [unlock](QPushButton& b) {
             unlock(b);
             b.setIcon(Symbols::icon(QStringLiteral("lock"), Qt::white, 14));
         },
         QSize(351, 44)},
        {QStringLiteral("正在解锁"),
         [unlock](QPushButton& b) {
             unlock(b);
             // A fixed phase stops the spinner at one position, so the picture comes out the same
             // on each run.
             b.setProperty("busyPhase", 3);
         },
         QSize(352, 44)},
        {QStringLiteral("新建项目"), empty, {}},
        {QStringLiteral("新建项目"),
         [empty](QPushButton& b) {
             empty(b);
             b.setIcon(Symbols::icon(QStringLiteral("plus"), Qt::white, 13));
             b.setIconSize(QSize(13, 13));
         },
         {}},
        {QStringLiteral("保存"), [](QPushButton& b) { EditorPrimaryButtonStyle::apply(&b); }, {}},
        {QStringLiteral("确认导入 6 个项目"), [](QPushButton& b) { EditorPrimaryButtonStyle::apply(&b); }, {}},
        {QStringLiteral("取消"), [](QPushButton& b) { EditorSecondaryButtonStyle::apply(&b); }, {}},
        {QStringLiteral("工作办公"), [](QPushButton& b) { EditorMenuButtonStyle::apply(&b, QStringLiteral("folder")); },
         QSize(240, 40)},
        {QStringLiteral("一个很长很长很长很长很长的分类名称"),
         [](QPushButton& b) { EditorMenuButtonStyle::apply(&b, QStringLiteral("key.horizontal")); }, QSize(181, 40)},
        {QStringLiteral("新建分类"), [](QPushButton& b) { CategoryCreationButtonStyle::apply(&b); }, {}},
    };
}

} // namespace

class ButtonScreenshots : public QObject {
    Q_OBJECT

private slots:
    // Set before any button is made, since those without a font of their own take the
    // application's.
    void initTestCase() { QApplication::setFont(Typography::system(13)); }

    void states_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void states()
    {
        QFETCH(QString, mode);
        Appearance::instance().setMode(mode);
        const QList<Kind> all = kinds();
        const int columnWidth = 380;
        const int rowHeight = 56;
        // Three columns for the states and one line for each kind: 11 kinds give 1140 by 616
        // pixels.
        QImage image(columnWidth * 3, rowHeight * int(all.size()), QImage::Format_ARGB32_Premultiplied);
        image.fill(Palette::windowBackground());
        QPainter painter(&image);
        for (int row = 0; row < all.size(); ++row) {
            for (int state = 0; state < 3; ++state) {
                // A fresh button for each cell keeps one state from leaking into the next. It is
                // never shown; render() draws it directly.
                QPushButton button(all[row].text);
                all[row].dress(button);
                // Asked after dressing, because style, font and icon all count towards the size
                // hint. A default QSize is empty and so selects the hint.
                const QSize size = all[row].size.isEmpty() ? button.sizeHint() : all[row].size;
                button.resize(size);
                // Column 0 is normal, 1 pressed and 2 disabled. setDown() changes the look without
                // emitting a click.
                button.setDown(state == 1);
                button.setEnabled(state != 2);
                // Each cell has a margin of 8 by 6 pixels: row 2, state 1 is drawn at x 388, y
                // 118. Leaving out the window background lets the page colour show around rounded
                // corners.
                button.render(&painter, QPoint(state * columnWidth + 8, row * rowHeight + 6), QRegion(),
                              QWidget::DrawChildren);
            }
        }
        painter.end();
        QString dir = qEnvironmentVariable("ORVESSA_SCREENSHOT_DIR");
        // Without the environment variable the picture goes below the current directory. An
        // existing directory is fine for mkpath(), and if it could not be made, the checked save()
        // fails.
        if (dir.isEmpty()) dir = QDir::current().filePath(QStringLiteral("screenshots"));
        QDir().mkpath(dir);
        QVERIFY(image.save(QDir(dir).filePath(QStringLiteral("buttons-%1.png").arg(mode))));
    }
};

QTEST_MAIN(ButtonScreenshots)
#include "tst_button_screenshots.moc"
