'''Desktop portal mock template (global shortcuts) for python3-dbusmock

A stand-in for xdg-desktop-portal's org.freedesktop.portal.GlobalShortcuts on
the session bus. Requests answer through Response signals on their request
objects, like the real portal. Tests steer it through the
org.freedesktop.DBus.Mock interface of the main object:
  SetBindResponse(u code, b keep): the response code of the next binds
      (0 success, 1 cancelled by the user, 2 other failure) and whether a
      successful bind keeps the shortcuts (false: the user left them unset)
  Activate(): Activated and Deactivated for every bound shortcut of every
      session ever bound, also closed ones (a client must ignore those)
  OpenSessions() -> ao, LastTrigger() -> s
'''

import dbus
from gi.repository import GLib

from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.GlobalShortcuts'
SYSTEM_BUS = False

REQUEST_IFACE = 'org.freedesktop.portal.Request'
SESSION_IFACE = 'org.freedesktop.portal.Session'

STATE = {
    'bind_code': 0,
    'bind_keeps': True,
    'sessions': {},  # path -> {'open': bool, 'shortcuts': [ids], 'owner': sender}
    'last_trigger': '',
}


def sender_part(sender):
    return str(sender)[1:].replace('.', '_')


def respond(self, sender, token, code, results):
    path = f'/org/freedesktop/portal/desktop/request/{sender_part(sender)}/{token}'

    def send():
        self._emit_signal(REQUEST_IFACE, 'Response', 'ua{sv}', [dbus.UInt32(code), results],
                          {'path': path, 'destination': sender})
        return False

    GLib.timeout_add(10, send)
    return dbus.ObjectPath(path)


def close_session(self):
    entry = STATE['sessions'].get(str(self.path))
    if entry:
        entry['open'] = False


@dbus.service.method(MAIN_IFACE, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
def CreateSession(self, options, sender=None):
    token = str(options.get('handle_token', 'request'))
    session_token = str(options.get('session_handle_token', 'session'))
    path = f'/org/freedesktop/portal/desktop/session/{sender_part(sender)}/{session_token}'
    if path in STATE['sessions'] and STATE['sessions'][path]['open']:
        return respond(self, sender, token, 2, dbus.Dictionary({}, signature='sv'))
    STATE['sessions'][path] = {'open': True, 'shortcuts': [], 'owner': str(sender)}
    if path not in mockobject.objects:
        self.AddObject(path, SESSION_IFACE, {}, [
            ('Close', '', '', close_session),
        ])
    return respond(self, sender, token, 0, dbus.Dictionary({'session_handle': dbus.String(path)}, signature='sv'))


@dbus.service.method(MAIN_IFACE, in_signature='oa(sa{sv})sa{sv}', out_signature='o', sender_keyword='sender')
def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
    token = str(options.get('handle_token', 'request'))
    entry = STATE['sessions'].get(str(session))
    if entry is None or not entry['open'] or entry['owner'] != str(sender):
        return respond(self, sender, token, 2, dbus.Dictionary({}, signature='sv'))
    for shortcut_id, properties in shortcuts:
        STATE['last_trigger'] = str(properties.get('preferred_trigger', ''))
    code = STATE['bind_code']
    if code != 0:
        return respond(self, sender, token, code, dbus.Dictionary({}, signature='sv'))
    bound = []
    if STATE['bind_keeps']:
        entry['shortcuts'] = [str(shortcut_id) for shortcut_id, _ in shortcuts]
        bound = [(dbus.String(shortcut_id), dbus.Dictionary({
            'description': properties.get('description', ''),
            'trigger_description': dbus.String(STATE['last_trigger']),
        }, signature='sv')) for shortcut_id, properties in shortcuts]
    return respond(self, sender, token, 0, dbus.Dictionary({
        'shortcuts': dbus.Array(bound, signature='(sa{sv})'),
    }, signature='sv'))


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({'version': dbus.UInt32(1)}, signature='sv'))


@dbus.service.method(MOCK_IFACE, in_signature='ub', out_signature='')
def SetBindResponse(self, code, keep):
    STATE['bind_code'] = int(code)
    STATE['bind_keeps'] = bool(keep)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def Activate(self):
    main = mockobject.objects[MAIN_OBJ]
    for path, entry in STATE['sessions'].items():
        for shortcut_id in entry['shortcuts']:
            for name in ('Activated', 'Deactivated'):
                main._emit_signal(MAIN_IFACE, name, 'osta{sv}',
                                  [dbus.ObjectPath(path), dbus.String(shortcut_id), dbus.UInt64(0),
                                   dbus.Dictionary({}, signature='sv')], {})


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='ao')
def OpenSessions(self):
    return dbus.Array([dbus.ObjectPath(p) for p, e in STATE['sessions'].items() if e['open']], signature='o')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='s')
def LastTrigger(self):
    return STATE['last_trigger']
