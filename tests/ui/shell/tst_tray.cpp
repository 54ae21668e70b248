// The tray icon on a real X server: a tray host that starts after the application gets the icon docked, drawn
// in the colour the host asks for, or on the brand's square where the host says nothing about its colours.
#include "XAtom.h"
#include "app/TrayIcon.h"
#include "app/TrayPresence.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// A minimal system tray host (the freedesktop system tray protocol) in a connection of its own.
class TrayHost {
public:
    explicit TrayHost(std::optional<QColor> foreground)
    {
        c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        if (foreground) {
            uint32_t colors[12];
            for (int i = 0; i < 4; ++i) {
                colors[i * 3] = foreground->red() * 257;
                colors[i * 3 + 1] = foreground->green() * 257;
                colors[i * 3 + 2] = foreground->blue() * 257;
            }
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, xAtom(c, "_NET_SYSTEM_TRAY_COLORS"),
                                XCB_ATOM_CARDINAL, 32, 12, colors);
        }
        const xcb_atom_t selection = xAtom(c, "_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen->root;
        manager.type = xAtom(c, "MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = window;
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
        xcb_flush(c);
        opcode = xAtom(c, "_NET_SYSTEM_TRAY_OPCODE");
    }
    ~TrayHost()
    {
        xcb_destroy_window(c, window);
        xcb_disconnect(c);
    }
    // True once a client has asked to dock (SYSTEM_TRAY_REQUEST_DOCK).
    bool dockRequested()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == opcode && message->data.data32[1] == 0) docked = true;
            }
            free(event);
        }
        return docked;
    }

    xcb_connection_t* c;
    xcb_window_t window;
    xcb_atom_t opcode;
    bool docked = false;
};

// The colour of the most opaque pixel of the icon's image.
QColor strongestPixel(const QIcon& icon)
{
    const QImage image = icon.pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > best.alpha()) best = c;
        }
    return best;
}

} // namespace

class Tray : public QObject {
    Q_OBJECT

private slots:
    void aHostThatStartsLaterGetsTheIconInItsColour_data()
    {
        QTest::addColumn<bool>("publishesColours");
        QTest::newRow("dark text on a light panel") << true;
        QTest::newRow("a panel that says nothing") << false;
    }
    void aHostThatStartsLaterGetsTheIconInItsColour()
    {
        QFETCH(bool, publishesColours);
        QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 10000); // no host left from before
        QMenu menu;
        QSystemTrayIcon icon;
        icon.setContextMenu(&menu);
        TrayPresence presence(&icon);
        QTest::qWait(100);
        QVERIFY(!icon.isVisible());

        const QColor ink(0x20, 0x22, 0x28);
        TrayHost host(publishesColours ? std::optional<QColor>(ink) : std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(icon.isVisible(), 3 * TrayPresence::checkInterval + 2000);
        QTRY_VERIFY_WITH_TIMEOUT(host.dockRequested(), 10000);
        const QColor drawn = strongestPixel(icon.icon());
        if (publishesColours) {
            QCOMPARE(TrayPresence::panelForeground(), std::optional<QColor>(ink));
            QCOMPARE(drawn.rgb(), ink.rgb());
        } else {
            QCOMPARE(TrayPresence::panelForeground(), std::nullopt);
            QCOMPARE(drawn.rgb(), QColor::fromRgbF(0.40f, 0.33f, 0.76f).rgb()); // the brand's square
        }
    }
};

QTEST_MAIN(Tray)
#include "tst_tray.moc"
