'''A desktop's portal back end for the real xdg-desktop-portal (python3-dbusmock template)

Implements org.freedesktop.impl.portal.GlobalShortcuts and
org.freedesktop.impl.portal.Settings under the bus name
org.freedesktop.impl.portal.desktop.orvessatest; a .portal file names it to
the frontend. Tests steer it through org.freedesktop.DBus.Mock:
  SetBindMode(s mode): how the next binds answer: "bind" (the preferred
      trigger is taken), "empty" (status 0 and no shortcuts, the user assigns
      the key later, as Plasma 5.27 does), "cancel" (1) or "refuse" (2)
  AssignTrigger(s trigger): the user assigned a key in the desktop's settings:
      ShortcutsChanged for every open session with what it asked for
  Activate(): Activated and Deactivated for every open session's shortcuts
      that have a trigger, the newest session first (a test can tell from an
      older session's activation that the newer ones were handled)
  SetColorScheme(u scheme): the colour scheme Read answers, announced
  OpenSessions() -> as: "<app id>|<session object path>" of open sessions
  Binds() -> u: how many binds were asked for; LastTrigger() -> s
'''

import dbus
import dbus.service

from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'org.freedesktop.impl.portal.desktop.orvessatest'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.impl.portal.GlobalShortcuts'
SYSTEM_BUS = False

SETTINGS_IFACE = 'org.freedesktop.impl.portal.Settings'
SESSION_IFACE = 'org.freedesktop.impl.portal.Session'

STATE = {
    'mode': 'bind',
    'scheme': 0,
    'binds': 0,
    'created': 0,
    'last_trigger': '',
    # session path -> {'open', 'app_id', 'wanted': [(id, description)], 'triggers': {id: trigger}}
    'sessions': {},
}


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({'version': dbus.UInt32(1)}, signature='sv'))
    mock.AddProperties(SETTINGS_IFACE, dbus.Dictionary({'version': dbus.UInt32(1)}, signature='sv'))


def close_session(self):
    entry = STATE['sessions'].get(str(self.path))
    if entry:
        entry['open'] = False


def bound_list(entry):
    return dbus.Array([(dbus.String(shortcut_id), dbus.Dictionary({
        'description': dbus.String(description),
        'trigger_description': dbus.String(entry['triggers'][shortcut_id]),
    }, signature='sv')) for shortcut_id, description in entry['wanted'] if shortcut_id in entry['triggers']],
        signature='(sa{sv})')


@dbus.service.method(MAIN_IFACE, in_signature='oosa{sv}', out_signature='ua{sv}')
def CreateSession(self, handle, session_handle, app_id, options):
    path = str(session_handle)
    STATE['created'] += 1
    STATE['sessions'][path] = {'open': True, 'app_id': str(app_id), 'wanted': [], 'triggers': {},
                               'order': STATE['created']}
    if path not in mockobject.objects:
        self.AddObject(path, SESSION_IFACE, {}, [('Close', '', '', close_session)])
    return (dbus.UInt32(0), dbus.Dictionary({}, signature='sv'))


@dbus.service.method(MAIN_IFACE, in_signature='ooa(sa{sv})sa{sv}', out_signature='ua{sv}')
def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
    STATE['binds'] += 1
    entry = STATE['sessions'].get(str(session_handle))
    if entry is None or not entry['open']:
        return (dbus.UInt32(2), dbus.Dictionary({}, signature='sv'))
    entry['wanted'] = [(str(i), str(p.get('description', ''))) for i, p in shortcuts]
    for _, properties in shortcuts:
        STATE['last_trigger'] = str(properties.get('preferred_trigger', ''))
    mode = STATE['mode']
    if mode == 'cancel':
        return (dbus.UInt32(1), dbus.Dictionary({}, signature='sv'))
    if mode == 'refuse':
        return (dbus.UInt32(2), dbus.Dictionary({}, signature='sv'))
    if mode == 'bind':
        for shortcut_id, properties in shortcuts:
            entry['triggers'][str(shortcut_id)] = str(properties.get('preferred_trigger', ''))
    return (dbus.UInt32(0), dbus.Dictionary({'shortcuts': bound_list(entry)}, signature='sv'))


@dbus.service.method(MAIN_IFACE, in_signature='oo', out_signature='ua{sv}')
def ListShortcuts(self, handle, session_handle):
    entry = STATE['sessions'].get(str(session_handle))
    shortcuts = bound_list(entry) if entry else dbus.Array([], signature='(sa{sv})')
    return (dbus.UInt32(0), dbus.Dictionary({'shortcuts': shortcuts}, signature='sv'))


@dbus.service.method(SETTINGS_IFACE, in_signature='as', out_signature='a{sa{sv}}')
def ReadAll(self, namespaces):
    return dbus.Dictionary({'org.freedesktop.appearance': dbus.Dictionary(
        {'color-scheme': dbus.UInt32(STATE['scheme'])}, signature='sv')}, signature='sa{sv}')


@dbus.service.method(SETTINGS_IFACE, in_signature='ss', out_signature='v')
def Read(self, namespace, key):
    if str(namespace) == 'org.freedesktop.appearance' and str(key) == 'color-scheme':
        return dbus.UInt32(STATE['scheme'])
    raise dbus.exceptions.DBusException('Requested setting not found', name='org.freedesktop.portal.Error.NotFound')


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def SetBindMode(self, mode):
    STATE['mode'] = str(mode)


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def AssignTrigger(self, trigger):
    main = mockobject.objects[MAIN_OBJ]
    for path, entry in STATE['sessions'].items():
        if not entry['open']:
            continue
        for shortcut_id, _ in entry['wanted']:
            if trigger:
                entry['triggers'][shortcut_id] = str(trigger)
            else:
                entry['triggers'].pop(shortcut_id, None)
        main.EmitSignal(MAIN_IFACE, 'ShortcutsChanged', 'oa(sa{sv})', [dbus.ObjectPath(path), bound_list(entry)])


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def Activate(self):
    main = mockobject.objects[MAIN_OBJ]
    newest_first = sorted(STATE['sessions'].items(), key=lambda item: -item[1]['order'])
    for path, entry in newest_first:
        if not entry['open']:
            continue
        for shortcut_id in entry['triggers']:
            for name in ('Activated', 'Deactivated'):
                main.EmitSignal(MAIN_IFACE, name, 'osta{sv}', [dbus.ObjectPath(path), dbus.String(shortcut_id),
                                                               dbus.UInt64(0), dbus.Dictionary({}, signature='sv')])


@dbus.service.method(MOCK_IFACE, in_signature='u', out_signature='')
def SetColorScheme(self, scheme):
    STATE['scheme'] = int(scheme)
    mockobject.objects[MAIN_OBJ].EmitSignal(SETTINGS_IFACE, 'SettingChanged', 'ssv', [
        'org.freedesktop.appearance', 'color-scheme', dbus.UInt32(int(scheme), variant_level=1)])


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def OpenSessions(self):
    return dbus.Array([f"{e['app_id']}|{p}" for p, e in STATE['sessions'].items() if e['open']], signature='s')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def Binds(self):
    return dbus.UInt32(STATE['binds'])


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='s')
def LastTrigger(self):
    return STATE['last_trigger']
