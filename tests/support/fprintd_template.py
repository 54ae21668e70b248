'''fprintd mock template for python3-dbusmock

A stand-in for fprintd (net.reactivated.Fprint) with one fingerprint reader.
Tests steer it through org.freedesktop.DBus.Mock.SetFprintState on the manager:
whether the reader exists, the enrolled fingers, and the outcomes of the next
verifications. An outcome is a "+"-separated list of VerifyStatus results sent
after VerifyStart, the last one with done=true; an empty outcome sends nothing
until VerifyStop, like a finger that never touches the sensor.
'''

import dbus
from gi.repository import GLib

from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'net.reactivated.Fprint'
MAIN_OBJ = '/net/reactivated/Fprint/Manager'
MAIN_IFACE = 'net.reactivated.Fprint.Manager'
SYSTEM_BUS = True

DEVICE_PATH = '/net/reactivated/Fprint/Device/0'
DEVICE_IFACE = 'net.reactivated.Fprint.Device'
ERROR = 'net.reactivated.Fprint.Error.'

STATE = {
    'device': True,
    'fingers': ['right-index-finger'],
    'outcomes': ['verify-match'],
    'claimed': False,
    'verifying': 0,  # serial of the running verification, 0 when none
    'serial': 0,
}


def fail(name, text):
    raise dbus.exceptions.DBusException(text, name=ERROR + name)


def get_default_device(self):
    if not STATE['device']:
        fail('NoSuchDevice', 'No devices available')
    return dbus.ObjectPath(DEVICE_PATH)


def get_devices(self):
    return dbus.Array([dbus.ObjectPath(DEVICE_PATH)] if STATE['device'] else [], signature='o')


def list_enrolled_fingers(self, username):
    if not STATE['fingers']:
        fail('NoEnrolledPrints', 'Failed to discover prints')
    return dbus.Array(STATE['fingers'], signature='s')


def claim(self, username):
    if STATE['claimed']:
        fail('AlreadyInUse', 'Device was already claimed')
    STATE['claimed'] = True


def release(self):
    if not STATE['claimed']:
        fail('ClaimDevice', 'Device was not claimed before use')
    STATE['claimed'] = False


def verify_start(self, finger):
    if not STATE['claimed']:
        fail('ClaimDevice', 'Device was not claimed before use')
    if STATE['verifying']:
        fail('AlreadyInUse', 'Verification already in progress')
    outcomes = STATE['outcomes']
    outcome = outcomes.pop(0) if len(outcomes) > 1 else (outcomes[0] if outcomes else '')
    STATE['serial'] += 1
    serial = STATE['serial']
    STATE['verifying'] = serial
    results = [r for r in outcome.split('+') if r]

    def send():
        # A stop (or a newer start) in the meantime silences this verification.
        if STATE['verifying'] != serial:
            return False
        for index, result in enumerate(results):
            self.EmitSignal(DEVICE_IFACE, 'VerifyStatus', 'sb', [result, index == len(results) - 1])
        return False

    if results:
        GLib.timeout_add(20, send)


def verify_stop(self):
    if not STATE['verifying']:
        fail('NoActionInProgress', 'No verification in progress')
    STATE['verifying'] = 0


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('GetDefaultDevice', '', 'o', get_default_device),
        ('GetDevices', '', 'ao', get_devices),
    ])
    mock.AddObject(DEVICE_PATH, DEVICE_IFACE, {
        'name': dbus.String('Mock Reader', variant_level=1),
        'scan-type': dbus.String('press', variant_level=1),
    }, [
        ('ListEnrolledFingers', 's', 'as', list_enrolled_fingers),
        ('Claim', 's', '', claim),
        ('Release', '', '', release),
        ('VerifyStart', 's', '', verify_start),
        ('VerifyStop', '', '', verify_stop),
    ])


@dbus.service.method(MOCK_IFACE, in_signature='basas', out_signature='')
def SetFprintState(self, device, fingers, outcomes):
    STATE['device'] = bool(device)
    STATE['fingers'] = [str(f) for f in fingers]
    STATE['outcomes'] = [str(o) for o in outcomes]
    STATE['claimed'] = False
    STATE['verifying'] = 0
    mockobject.objects[DEVICE_PATH].ClearCalls()


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='b')
def IsClaimed(self):
    return STATE['claimed']
