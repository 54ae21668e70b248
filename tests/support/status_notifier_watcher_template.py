'''Tray host mock template (StatusNotifierWatcher) for python3-dbusmock

What a desktop's tray (Plasma's panel) runs on the session bus: items register
their service names, which it keeps in RegisteredStatusNotifierItems; a host is
always registered, so applications show their icons.
'''

import dbus

BUS_NAME = 'org.kde.StatusNotifierWatcher'
MAIN_OBJ = '/StatusNotifierWatcher'
MAIN_IFACE = 'org.kde.StatusNotifierWatcher'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {
        'IsStatusNotifierHostRegistered': True,
        'ProtocolVersion': dbus.Int32(0),
        'RegisteredStatusNotifierItems': dbus.Array([], signature='s'),
    })
    mock.AddMethods(MAIN_IFACE, [
        ('RegisterStatusNotifierItem', 's', '',
         'self.props["org.kde.StatusNotifierWatcher"]["RegisteredStatusNotifierItems"].append(args[0])'),
        ('RegisterStatusNotifierHost', 's', '', ''),
    ])
