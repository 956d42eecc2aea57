#!/usr/bin/env bash
# A Linux desktop's disk service, private to one command, for tests (as root):
#
#   udisks_env.sh COMMAND [ARG...]   runs COMMAND inside it and answers its status
#   udisks_env.sh grant-read NODE UID...   lets these users read a loop stick, as
#   udisks_env.sh revoke-read NODE         the stand-ins' partition lists need (an ACL)
#
# Inside: a mount and PID namespace of its own, where every process dies with
# COMMAND; a system D-Bus of its own (DBUS_SYSTEM_BUS_ADDRESS); polkitd;
# systemd-udevd when the machine runs none; udisksd; and two users known only
# there: KILN_DESKTOP_USER, whom a polkit rule grants udisks2's actions in
# place of a typed password, and KILN_REFUSED_USER, whom it answers "no".
# Their homes and TMPDIR lie in one temporary folder (KILN_UDISKS_DIR).
#
# At the end the folder goes, with every loop device still reading a file in
# it and the users' ACLs on loop devices. The machine's own bus, rules, user
# list and /run are never touched: the namespace shadows them. Only a udevd
# of ours is seen outside (the kernel's device events are the machine's); it
# leaves every device but ours alone, and the folders it made in /dev go.
# Killed outright (SIGKILL), everything in the namespace dies with it, but
# the folder, its loop devices and the ACLs stay until the next run's end.
set -euo pipefail

# Access ACLs on device nodes, in the kernel's xattr form: a version, then
# (tag, permissions, id) entries.
acl() {  # grant NODE UID... | revoke NODE | revoke-from UID... -- NODE...
  python3 - "$@" <<'PY'
import os, struct, sys
NAME = "system.posix_acl_access"
USER_OBJ, USER, GROUP_OBJ, MASK, OTHER = 1, 2, 4, 0x10, 0x20
verb, args = sys.argv[1], sys.argv[2:]
if verb == "grant":
    node, uids = args[0], sorted(int(u) for u in args[1:])
    entries = [(USER_OBJ, 6, -1)] + [(USER, 4, u) for u in uids] + [(GROUP_OBJ, 6, -1), (MASK, 6, -1), (OTHER, 0, -1)]
    os.setxattr(node, NAME, struct.pack("<I", 2) + b"".join(struct.pack("<HHI", t, p, i & 0xFFFFFFFF) for t, p, i in entries))
elif verb == "revoke":
    try:
        os.removexattr(args[0], NAME)
    except OSError:
        pass
else:  # revoke-from: only ACLs that name one of these users
    split = args.index("--")
    uids, nodes = {int(u) for u in args[:split]}, args[split + 1:]
    for node in nodes:
        try:
            blob = os.getxattr(node, NAME)
        except OSError:
            continue
        named = {i for t, p, i in struct.iter_unpack("<HHI", blob[4:]) if t == USER}
        if named & uids:
            os.removexattr(node, NAME)
PY
}

case "${1:-}" in
  grant-read)
    shift
    acl grant "$@"
    exit ;;
  revoke-read)
    acl revoke "$2"
    exit ;;
  "")
    echo "usage: $0 COMMAND [ARG...] | grant-read NODE UID... | revoke-read NODE" >&2
    exit 64 ;;
esac

if [[ -z "${KILN_UDISKS_INSIDE:-}" ]]; then
  if [[ "$(id -u)" -ne 0 ]]; then
    echo "udisks_env.sh: needs root (a system bus, udisksd, loop devices)" >&2
    exit 77
  fi
  for program in dbus-daemon dbus-send /usr/lib/polkit-1/polkitd /usr/libexec/udisks2/udisksd python3 losetup; do
    if ! command -v "$program" >/dev/null; then
      echo "udisks_env.sh: $program is not installed" >&2
      exit 77
    fi
  done
  # The machine's own udevd, where one runs, serves us too.
  start_udevd=1
  udevadm control --ping 2>/dev/null && start_udevd=""
  # When ctest or a person ends us, the namespace's first process is told
  # (SIGTERM) and cleans up before everything in it dies.
  KILN_UDISKS_INSIDE=1 KILN_START_UDEVD="$start_udevd" \
    exec unshare --mount --pid --fork --mount-proc --propagation private --kill-child=TERM -- "$0" "$@"
fi

# Two users, known only in this namespace.
free_id() {  # the first id from $1 up that names no user and no group
  local id=$1
  while getent passwd "$id" >/dev/null || getent group "$id" >/dev/null; do id=$((id + 1)); done
  echo "$id"
}
desktop_uid=$(free_id 64000)
refused_uid=$(free_id $((desktop_uid + 1)))

dir=$(mktemp -d /tmp/kiln-udisks.XXXXXX)
chmod 0711 "$dir"
mkdir -m 0711 "$dir/run"
mkdir -m 1777 "$dir/tmp"
mkdir -m 0711 "$dir/home"
pids=()
made=()  # folders outside the namespace's own that we created, removed at the end
status=1

logs_on_failure() {
  for log in "$dir"/run/*.log; do
    [[ -s "$log" ]] || continue
    echo "--- $(basename "$log") (last lines)" >&2
    tail -n 15 "$log" >&2
  done
}

cleanup() {
  set +e
  ((status == 0)) || logs_on_failure
  # Reverse order of starting: udisksd, udevd, polkitd, the bus.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null
    for _ in $(seq 50); do kill -0 "${pids[i]}" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "${pids[i]}" 2>/dev/null
  done
  # Mounts in the folder go before it does; the namespace takes the rest.
  awk -v dir="$dir/" 'index($5, dir) == 1 { print $5 }' /proc/self/mountinfo | sort -r |
    while read -r point; do umount -l "$point"; done
  losetup --list --noheadings --output NAME,BACK-FILE 2>/dev/null | while read -r node backing; do
    [[ "$backing" == "$dir/"* ]] && losetup --detach "$node"
  done
  acl revoke-from "$desktop_uid" "$refused_uid" -- /dev/loop[0-9]*
  for folder in "${made[@]}"; do
    umount -l "$folder" 2>/dev/null
    rm -rf "$folder"
  done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

cp /etc/passwd "$dir/run/passwd"
cp /etc/group "$dir/run/group"
for user in "kiln-desktop:$desktop_uid" "kiln-refused:$refused_uid"; do
  name=${user%%:*} id=${user##*:}
  mkdir -m 0700 "$dir/home/$name"
  chown "$id:$id" "$dir/home/$name"
  echo "$name:x:$id:$id::$dir/home/$name:/bin/sh" >>"$dir/run/passwd"
  echo "$name:x:$id:" >>"$dir/run/group"
done
mount --bind "$dir/run/passwd" /etc/passwd
mount --bind "$dir/run/group" /etc/group

# What the daemons keep, and the rules polkit reads, are ours alone here:
# /run (the volumes the stand-ins mount as root too) and the rest of what
# udisks keeps. The machine's udev database stays in sight where its udevd runs.
if [[ -z "$KILN_START_UDEVD" ]]; then
  mkdir "$dir/run/udev"
  mount --bind /run/udev "$dir/run/udev"
fi
mount -t tmpfs -o mode=0755 kiln-run /run
mkdir -m 0755 /run/udev /run/udisks2
[[ -n "$KILN_START_UDEVD" ]] || mount --move "$dir/run/udev" /run/udev
for folder in /var/lib/udisks2 /media; do
  if [[ ! -e "$folder" ]]; then
    mkdir -p "$folder"
    made+=("$folder")
  fi
  mount -t tmpfs -o mode=0755 kiln-udisks "$folder"
done
mount -t tmpfs -o mode=0755 kiln-polkit-rules /etc/polkit-1/rules.d
cat >/etc/polkit-1/rules.d/50-kiln-test.rules <<EOF
// In place of the password a person would type at the prompt.
polkit.addRule(function (action, subject) {
  var granted = [
    "filesystem-mount", "filesystem-mount-system", "filesystem-unmount-others",
    "loop-setup", "power-off-drive", "power-off-drive-system",
    "eject-media", "eject-media-system", "open-device", "open-device-system",
  ];
  var prefix = "org.freedesktop.udisks2.";
  if (action.id.indexOf(prefix) != 0) return polkit.Result.NOT_HANDLED;
  if (subject.user == "kiln-refused") return polkit.Result.NO;
  if (subject.user == "kiln-desktop" && granted.indexOf(action.id.slice(prefix.length)) >= 0) {
    return polkit.Result.YES;
  }
  return polkit.Result.NOT_HANDLED;
});
EOF

cat >"$dir/run/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/run/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
EOF
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/run/system_bus_socket"

start() {  # log-name program [arg...]
  local log="$dir/run/$1.log"
  shift
  "$@" </dev/null >"$log" 2>&1 &
  pids+=($!)
}
wait_for() {  # what, then a test command that succeeds once it is there
  local what=$1
  shift
  for _ in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "udisks_env.sh: $what did not start" >&2
  return 1
}
name_owned() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q "boolean true"
}

start dbus dbus-daemon --nofork --config-file="$dir/run/bus.conf"
wait_for "the private system bus" test -S "$dir/run/system_bus_socket"
start polkitd /usr/lib/polkit-1/polkitd --no-debug
wait_for polkitd name_owned org.freedesktop.PolicyKit1

if [[ -n "$KILN_START_UDEVD" ]]; then
  for folder in /dev/disk /dev/block /dev/char; do
    [[ -e "$folder" ]] || made+=("$folder")
  done
  # Devices that are not this run's loop sticks (or loops over them) are
  # left as they are: the machine's loop devices are others' too. Each rule
  # file is read with a first rule that skips it for them.
  mkdir -m 0755 "$dir/run/rules.d"
  for rules in /usr/lib/udev/rules.d/*.rules; do
    {
      echo 'SUBSYSTEM!="block", GOTO="kiln_not_ours"'
      echo 'KERNEL!="loop*", GOTO="kiln_not_ours"'
      echo "ATTR{loop/backing_file}!=\"$dir/*|/dev/loop*\", GOTO=\"kiln_not_ours\""
      cat "$rules"
      echo 'LABEL="kiln_not_ours"'
    } >"$dir/run/rules.d/${rules##*/}"
  done
  # A stick whose backing file is named slow-probe* keeps udev's worker on
  # it for a second after each change, as a slow real stick does.
  echo "SUBSYSTEM==\"block\", ACTION==\"change\", ATTR{loop/backing_file}==\"$dir/*slow-probe*\", PROGRAM=\"/bin/sleep 1\"" \
    >"$dir/run/rules.d/99-kiln-slow-probe.rules"
  mount --bind "$dir/run/rules.d" /usr/lib/udev/rules.d
  mount -t tmpfs -o mode=0755 kiln-udev-local /etc/udev/rules.d
  start udevd /lib/systemd/systemd-udevd
  wait_for systemd-udevd test -S /run/udev/control
fi

start udisksd /usr/libexec/udisks2/udisksd
wait_for udisksd name_owned org.freedesktop.UDisks2

export KILN_UDISKS_ENV="$(realpath "$0")" KILN_UDISKS_DIR="$dir" TMPDIR="$dir/tmp"
export KILN_DESKTOP_USER=kiln-desktop KILN_DESKTOP_UID="$desktop_uid" KILN_DESKTOP_HOME="$dir/home/kiln-desktop"
export KILN_REFUSED_USER=kiln-refused KILN_REFUSED_UID="$refused_uid" KILN_REFUSED_HOME="$dir/home/kiln-refused"
unset KILN_UDISKS_INSIDE KILN_START_UDEVD
# In the background, so that a signal to us ends it at once.
"$@" <&0 &
command=$!
trap 'kill -KILL "$command" 2>/dev/null; exit 143' TERM INT
set +e
wait "$command"
status=$?
set -e
exit "$status"
