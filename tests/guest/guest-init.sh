#!/bin/busybox sh
# The guest's first process (run-in-guest.sh puts it into the initramfs as /init): loads the
# modules, mounts the host's root read-only with the guest's own /tmp, /run and /var and the shared
# folders read-write, starts udev as a Linux system has it, runs the command in the host's root and
# powers off. The control folder (/ctl here, /run/guest in the host's root) holds the command, its
# output and its status.
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs dev /dev

for module in $(cat /modules/order); do insmod "/modules/$module" 2>/dev/null; done

p9() {  # p9 TAG DIR [OPTIONS]: mounts a shared folder; the virtio devices may still be on their way
    for i in $(seq 50); do
        mount -t 9p -o "trans=virtio,version=9p2000.L,msize=262144${3:+,$3}" "$1" "$2" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "guest: the shared folder '$1' could not be mounted" >/dev/console
    return 1
}
stage() { echo "guest: $(cut -d' ' -f1 /proc/uptime) s: $*" >/dev/console; }
give_up() { echo "guest: $*" >/dev/console; poweroff -f; }

stage "modules loaded"
mkdir -p /ctl /newroot
p9 ctl /ctl || give_up "no control folder"
p9 root /newroot ro,cache=loose || give_up "no root"
for dir in tmp run var; do mount -t tmpfs -o mode=1777 "guest-$dir" "/newroot/$dir"; done
mount -t devtmpfs dev /newroot/dev
mkdir -p /newroot/dev/pts /newroot/dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /newroot/dev/pts
mount -t tmpfs -o mode=1777 shm /newroot/dev/shm
mount -t proc proc /newroot/proc
mount -t sysfs sysfs /newroot/sys
mkdir -p /newroot/run/guest /newroot/tmp/root
mount --bind /ctl /newroot/run/guest
while read -r tag dir; do
    [ -n "$tag" ] || continue
    mkdir -p "/newroot$dir" 2>/dev/null
    p9 "$tag" "/newroot$dir" || give_up "no folder $dir"
done </ctl/mounts

stage "folders mounted"
# udev, as on a Linux system: the ports' groups and the /dev/serial links. The adapter, when there
# is one, is waited for (a few seconds on a slow machine: USB enumerates after the boot).
# (systemd's tools refuse to work in a chroot unless told.)
in_root() { chroot /newroot /usr/bin/env -i SYSTEMD_IGNORE_CHROOT=1 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
udev=no
in_root test -x /lib/systemd/systemd-udevd && udev=yes
if [ $udev = yes ]; then
    in_root /lib/systemd/systemd-udevd --daemon >/dev/null 2>&1
    in_root udevadm trigger --action=add --subsystem-match=tty >/dev/null 2>&1
fi
if [ -e /ctl/adapter ]; then
    for i in $(seq 300); do [ -e /dev/ttyUSB0 ] && break; sleep 0.1; done
fi
stage "devices there"
[ $udev = no ] || in_root udevadm settle --timeout=30 >/dev/null 2>&1
stage "udev settled"

touch /ctl/up
in_root HOME=/tmp/root LANG=C.UTF-8 TERM=dumb /bin/bash /run/guest/command </dev/null >/ctl/out 2>/ctl/err
echo $? >/ctl/status.part
mv /ctl/status.part /ctl/status
sync
poweroff -f
