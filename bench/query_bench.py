# The measurements of bench/query_bench.sh; see there.
import os, shutil, statistics, subprocess, sys, time

build, folder, word, repeats, work = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
cards = os.path.join(build, 'cards', 'tovrin-cards')
data = os.path.join(folder, 'Data')

# The peer's file: the ten fields of every listed contact, one contact a line, in list order.
fields = os.path.join(work, 'fields.txt')
with open(os.path.join(data, 'masterlist.tvx'), 'rb') as listed, open(fields, 'wb') as out:
    for name in listed.read().split(b'\r\n'):
        try:
            with open(os.path.join(data, name.decode('utf-8', 'surrogateescape') + '.dat'), 'rb') as f:
                out.write(b'\t'.join(f.read().split(b'\r\n')[:10]) + b'\n')
        except OSError:
            pass

def timed(command, cwd=None):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, check=False)
    return (time.perf_counter() - start) * 1000

def median(runs):
    return statistics.median(runs)

def grep():
    return median([timed(['grep', '-F', '-i', word, fields]) for _ in range(repeats)])

def grep_after_a_change():
    # The peer met as a first query is: its file written anew, then the same pause.
    runs = []
    for _ in range(repeats):
        shutil.copy2(fields, fields + '.new')
        os.rename(fields + '.new', fields)
        time.sleep(0.2)
        runs.append(timed(['grep', '-F', '-i', word, fields]))
    return median(runs)

def replace_as_a_save():
    # One entry file and the master list replaced by new files of the same bytes, as a Save does.
    for name in ('masterlist.tvx', sorted(os.listdir(data))[1]):
        path = os.path.join(data, name)
        shutil.copy2(path, path + '.bench')
        os.rename(path + '.bench', path)

query = [cards, 'query', word]

def queries():
    first, repeated = [], []
    for _ in range(repeats):
        replace_as_a_save()
        time.sleep(0.2)  # past the moment a change could hide in
        first.append(timed(query, folder))
        repeated.append(timed(query, folder))
    return first, repeated

# No service running: the full command answers each query.
timed(query, folder)  # the cache made
first, repeated = queries()
peer = grep()
peer_first = grep_after_a_change()
# What a run of tovrin-cards costs before it reads a file: the program loaded and started.
started = median([timed([cards, '--help']) for _ in range(repeats)])

from gi.repository import Gio, GLib
config = os.path.join(work, 'bus.conf')
with open(config, 'w') as f:
    f.write('<busconfig><type>session</type><listen>unix:tmpdir=%s</listen>'
            '<servicedir>%s</servicedir><policy context="default">'
            '<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>'
            '<allow own="*"/></policy></busconfig>' % (work, os.path.join(build, 'dbus-1', 'services')))
bus_daemon = subprocess.Popen(['dbus-daemon', '--config-file=' + config, '--nofork', '--print-address=1'],
                              stdout=subprocess.PIPE, text=True)
address = bus_daemon.stdout.readline().strip()
bus = Gio.DBusConnection.new_for_address_sync(
    address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

def call(method, args, reply):
    start = time.perf_counter()
    result = bus.call_sync('org.example.tovrin.SearchProvider', '/org/example/tovrin/SearchProvider',
                           'org.gnome.Shell.SearchProvider2', method, args, GLib.VariantType(reply),
                           Gio.DBusCallFlags.NONE, 20000, None)
    return (time.perf_counter() - start) * 1000, result

starting, _ = call('GetInitialResultSet', GLib.Variant('(as)', ([word],)), '(as)')
initial, metas = [], []
for _ in range(repeats):
    took, result = call('GetInitialResultSet', GLib.Variant('(as)', ([word],)), '(as)')
    initial.append(took)
    took, _ = call('GetResultMetas', GLib.Variant('(as)', (result.unpack()[0][:5],)), '(aa{sv})')
    metas.append(took)
# A call after a Save, the service running: what the kernel told of read again, nothing else.
saved = []
for _ in range(repeats):
    replace_as_a_save()
    took, _ = call('GetInitialResultSet', GLib.Variant('(as)', ([word],)), '(as)')
    saved.append(took)
# The service running: the quick start asks it.
os.environ['DBUS_SESSION_BUS_ADDRESS'] = address
served_first, served_repeated = queries()
provider = bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                         'GetConnectionUnixProcessID', GLib.Variant('(s)', ('org.example.tovrin.SearchProvider',)),
                         GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
os.kill(provider, 15)
bus_daemon.terminate()

def row(what, ms, goal, after_a_change=False):
    ratio = ms / peer
    print('| %s | %.1f ms | grep -F -i: %.1f ms | %.2fx (<= %.1fx) | %s |'
          % (what, ms, peer, ratio, goal, 'met' if ratio <= goal else 'MISSED'))
    if after_a_change:
        ratio = ms / peer_first
        print('| the same | | grep -F -i after the same pause, its file written anew: %.1f ms | %.2fx (<= %.1fx) | %s |'
              % (peer_first, ratio, goal, 'met' if ratio <= goal else 'MISSED'))

print('| Target | Measured | Against | Ratio (target) | Met |')
print('| --- | --- | --- | --- | --- |')
row('tovrin-cards query, first after a Save, service running, 100,000 entries', median(served_first), 2.0, True)
row('tovrin-cards query, repeated, service running, 100,000 entries', median(served_repeated), 2.0)
row('tovrin-cards query, first after a Save, no service (the full command)', median(first), 2.0, True)
row('tovrin-cards query, repeated, no service (the full command)', median(repeated), 2.0)
row('GetInitialResultSet, service running, 100,000 entries', median(initial), 2.0)
row('GetResultMetas of five results, service running', median(metas), 2.0)
print('\nThe fields file: %d bytes. tovrin-cards --help, loaded and started, reading nothing: %.1f ms.'
      % (os.path.getsize(fields), started))
print('The call that started the service: %.1f ms (goal: 1 s); a running service\'s calls against 100 ms: %.1f and %.1f ms,'
      ' GetInitialResultSet after a Save %.1f ms.' % (starting, median(initial), median(metas), median(saved)))
