#!/usr/bin/env bash
# Runs a command in a small Linux guest (QEMU, without KVM), so that the programs meet a kernel's
# own serial drivers: the 16550 UART (8250) and an FTDI USB serial adapter (ftdi_sio).
usage() {
    cat <<'USAGE'
usage: tests/guest/run-in-guest.sh [--uart HOSTDEV] [--usb-adapter HOSTDEV] [--monitor SOCKET]
                                   [--share DIR]... -- COMMAND [ARG...]

Boots the guest (Debian's kernel and a small initramfs of busybox and the modules it needs) and
runs COMMAND as root inside it (through sh -c when it is one string), in the host's current
folder; exits with COMMAND's status. COMMAND's standard output and standard error come out on the
host's. The host's root is seen read-only; the current folder and each --share DIR read-write at
the same path; /tmp, /run and /var are the guest's own (HOME is /tmp/root).

  --uart HOSTDEV         the guest's /dev/ttyS1 (a 16550 UART) is wired to HOSTDEV: a
                         pseudo-terminal's slave such as /dev/pts/7, or unix:PATH (a socket that
                         listens there)
  --usb-adapter HOSTDEV  an emulated FTDI adapter, the guest's /dev/ttyUSB0, wired to HOSTDEV
  --monitor SOCKET       QEMU's monitor on a unix socket: the adapter's device id is "adapter", so
                           device_del adapter                                     pulls it
                           device_add usb-serial,chardev=adapter-line,id=adapter   puts it back
  --share DIR            also share DIR read-write (may be repeated)

Bounded: says how long the boot took; fails with a line of its own when the guest did not come up
within 90 s or COMMAND ran past GUEST_TIME_LIMIT seconds (default 600). Where the system allows it
(root), the guest runs ahead of ordinary work (nice -10): a program in it that waits 200 ms for an
answer must not find that time gone while a busy machine kept the emulator waiting.
Settings (environment): GUEST_TIME_LIMIT; GUEST_BOOT_LIMIT (default 90) seconds for the boot;
GUEST_CACHE the folder the initramfs is built in
(default ~/.cache/stb-guest); GUEST_KERNEL a kernel version of /lib/modules (default: the newest
with a /boot/vmlinuz-VERSION); GUEST_MEMORY_MB (default 1024); GUEST_CPUS (default 1);
GUEST_KERNEL_ARGS more of the kernel's command line (such as "loglevel=7" to see its messages in
the lines shown when the boot fails).
Needs: qemu-system-x86, linux-image-amd64, busybox-static (the tests' packages).
USAGE
}
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

uart="" adapter="" monitor="" shares=()
while [ $# -gt 0 ]; do
    case "$1" in
        --uart) uart=${2:-}; [ -n "$uart" ] && [ "$uart" != -- ] || { echo "run-in-guest: --uart needs a device" >&2; exit 2; }; shift 2 ;;
        --usb-adapter) adapter=${2:-}; [ -n "$adapter" ] && [ "$adapter" != -- ] || { echo "run-in-guest: --usb-adapter needs a device" >&2; exit 2; }; shift 2 ;;
        --monitor) monitor=${2:-}; [ -n "$monitor" ] && [ "$monitor" != -- ] || { echo "run-in-guest: --monitor needs a socket" >&2; exit 2; }; shift 2 ;;
        --share) shares+=("$(realpath -e "${2:?--share needs a folder}")"); shift 2 ;;
        -h | --help) usage; exit 0 ;;
        --) shift; break ;;
        *) echo "run-in-guest: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] || { echo "run-in-guest: no command" >&2; usage >&2; exit 2; }
limit=${GUEST_TIME_LIMIT:-600}
boot_limit=${GUEST_BOOT_LIMIT:-90}

# ---- The kernel and the initramfs (built once per kernel and per this script, kept in the cache).

kernel_version=${GUEST_KERNEL:-}
if [ -z "$kernel_version" ]; then
    for image in $(ls -v /boot/vmlinuz-* 2>/dev/null); do
        version=${image#/boot/vmlinuz-}
        [ -d "/lib/modules/$version" ] && kernel_version=$version
    done
fi
kernel=/boot/vmlinuz-$kernel_version
[ -n "$kernel_version" ] && [ -r "$kernel" ] ||
    { echo "run-in-guest: no readable kernel in /boot with its modules (the package linux-image-amd64)" >&2; exit 2; }
busybox=/bin/busybox  # busybox-static's: the guest has no libraries before the host's root is mounted
[ -x "$busybox" ] || { echo "run-in-guest: $busybox is missing (busybox-static)" >&2; exit 2; }
command -v qemu-system-x86_64 >/dev/null || { echo "run-in-guest: qemu-system-x86_64 is missing (qemu-system-x86)" >&2; exit 2; }

# The modules the guest loads, in this order (with what each needs first): the shared folders
# (9p over virtio), the USB host (xHCI) and the adapter's driver. The 8250 is built in.
modules=(virtio_pci 9pnet_virtio 9p xhci_pci ftdi_sio)
cache=${GUEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/stb-guest}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
stamp=$(cat "$here/guest-init.sh" "${BASH_SOURCE[0]}" | sha256sum | cut -c1-12)
initramfs=$cache/initramfs-$kernel_version-$stamp.cpio.gz
if [ ! -s "$initramfs" ]; then
    mkdir -p "$cache"
    tree=$(mktemp -d "$cache/tree.XXXXXX")
    mkdir -p "$tree/bin" "$tree/modules"
    cp "$(realpath "$busybox")" "$tree/bin/busybox"
    cp "$here/guest-init.sh" "$tree/init"
    chmod 755 "$tree/init"
    for module in "${modules[@]}"; do
        modprobe -S "$kernel_version" --show-depends "$module" | awk '$1 == "insmod" { print $2 }'
    done | awk '!seen[$0]++' | while read -r ko; do
        cp "$ko" "$tree/modules/"
        basename "$ko" >>"$tree/modules/order"
    done
    (cd "$tree" && find . | "$busybox" cpio -o -H newc 2>/dev/null | gzip -1) >"$initramfs.part"
    rm -f "$cache/initramfs-$kernel_version-"*.cpio.gz  # those of earlier versions of these scripts
    mv "$initramfs.part" "$initramfs"
    rm -rf "$tree"
fi

# The kernel unpacked (an ELF that QEMU starts directly): an emulated processor takes half a minute
# or more to unpack it on a busy machine at every boot.
vmlinux=$cache/vmlinux-$kernel_version
if [ ! -s "$vmlinux" ]; then
    mkdir -p "$cache"
    offset=$(grep -abo $'\xfd7zXZ\x00' "$kernel" | head -n 1 | cut -d: -f1)
    # (xz complains of what follows the kernel in the file: whether an ELF came out decides.)
    [ -z "$offset" ] || tail -c +$((offset + 1)) "$kernel" | xz -dc >"$vmlinux.part" 2>/dev/null
    if [ "$(head -c 4 "$vmlinux.part" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
        mv "$vmlinux.part" "$vmlinux"
    else
        rm -f "$vmlinux.part"
    fi
fi
[ -s "$vmlinux" ] && kernel=$vmlinux

# ---- The guest's command, its output and its status pass through a control folder shared with it.

ctl=$(mktemp -d "${TMPDIR:-/tmp}/guest.XXXXXX")
qemu_pid=""
tail_pids=()
cleanup() {
    [ -z "$qemu_pid" ] || kill "$qemu_pid" 2>/dev/null || true
    [ -z "$qemu_pid" ] || wait "$qemu_pid" 2>/dev/null || true
    local pid
    for pid in "${tail_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$ctl"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

{
    printf 'cd -- %q || exit 126\n' "$PWD"
    if [ $# -eq 1 ]; then printf 'exec sh -c %q\n' "$1"; else printf 'exec'; printf ' %q' "$@"; printf '\n'; fi
} >"$ctl/command"
: >"$ctl/out"
[ -z "$adapter" ] || : >"$ctl/adapter"
: >"$ctl/err"

# The shared folders: the control folder, the current one and each --share, by tag.
share_args=() mounts=""
add_share() {  # add_share TAG DIR MODE
    local readonly_flag=""
    [ "$3" = ro ] && readonly_flag=",readonly=on"
    share_args+=(-fsdev "local,id=$1,path=$2,security_model=none,multidevs=remap$readonly_flag"
        -device "virtio-9p-pci,fsdev=$1,mount_tag=$1")
}
add_share root / ro
add_share ctl "$ctl" rw
n=0
for dir in "$PWD" "${shares[@]}"; do
    [ "$dir" = / ] && continue
    n=$((n + 1))
    add_share "share$n" "$dir" rw
    mounts+="share$n $dir"$'\n'
done
printf '%s' "$mounts" >"$ctl/mounts"

# A host device: a unix socket, or a terminal (a pseudo-terminal's slave).
chardev() {  # chardev ID HOSTDEV
    case "$2" in
        unix:*) echo "socket,id=$1,path=${2#unix:}" ;;
        *) [ -e "$2" ] || { echo "run-in-guest: no such host device: $2" >&2; return 1; }
           echo "serial,id=$1,path=$2" ;;
    esac
}
qemu=(qemu-system-x86_64 -machine pc,accel=tcg -cpu max -smp ${GUEST_CPUS:-1} -m "${GUEST_MEMORY_MB:-1024}" -nodefaults
    -display none -no-reboot -kernel "$kernel" -initrd "$initramfs"
    -append "console=ttyS0 panic=-1 quiet loglevel=4 8250.nr_uarts=4 no_timer_check ${GUEST_KERNEL_ARGS:-}"
    -serial "file:$ctl/console")
if [ -n "$uart" ]; then
    qemu+=(-chardev "$(chardev uart-line "$uart")" -serial chardev:uart-line)
fi
qemu+=(-device qemu-xhci,id=usb)
if [ -n "$adapter" ]; then
    qemu+=(-chardev "$(chardev adapter-line "$adapter")" -device usb-serial,chardev=adapter-line,id=adapter)
fi
[ -z "$monitor" ] || qemu+=(-monitor "unix:$monitor,server=on,wait=off")
qemu+=("${share_args[@]}")

started=$SECONDS
"${PACED_AHEAD[@]}" "${qemu[@]}" </dev/null >"$ctl/qemu.log" 2>&1 &
qemu_pid=$!

running() { kill -0 "$qemu_pid" 2>/dev/null; }
# Up: the guest has mounted the folders and is about to run the command.
while [ $((SECONDS - started)) -lt "$boot_limit" ]; do
    [ -e "$ctl/up" ] && break
    running || break
    sleep 0.2
done
if [ ! -e "$ctl/up" ]; then
    running && echo "run-in-guest: the guest did not come up within $boot_limit s" >&2 ||
        echo "run-in-guest: the guest stopped before it came up: $(cat "$ctl/qemu.log")" >&2
    tail -n 20 "$ctl/console" >&2 2>/dev/null || true
    exit 125
fi
echo "run-in-guest: the guest came up in $((SECONDS - started)) s" >&2

tail -n +1 -f --pid="$qemu_pid" "$ctl/out" &
tail_pids+=($!)
tail -n +1 -f --pid="$qemu_pid" "$ctl/err" >&2 &
tail_pids+=($!)

ran=$SECONDS
while running && [ ! -e "$ctl/status" ]; do
    if [ $((SECONDS - ran)) -ge "$limit" ]; then
        echo "run-in-guest: the command ran past GUEST_TIME_LIMIT ($limit s); the guest is stopped" >&2
        tail -n 20 "$ctl/console" >&2 2>/dev/null || true
        exit 124
    fi
    sleep 0.5
done
# The guest powers off once the status is written; its last output reaches the files before that.
for ((i = 0; i < 100; i++)); do running || break; sleep 0.1; done
kill "$qemu_pid" 2>/dev/null || true
wait "$qemu_pid" 2>/dev/null || true
qemu_pid=""
for pid in "${tail_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
tail_pids=()
if [ ! -s "$ctl/status" ]; then
    echo "run-in-guest: the guest stopped without the command's status; its console's last lines:" >&2
    tail -n 20 "$ctl/console" >&2 2>/dev/null || true
    exit 125
fi
exit "$(cat "$ctl/status")"
