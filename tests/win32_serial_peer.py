"""The other end of the line for the Windows serial link's tests: a pseudo-terminal that Wine shows
as COM1 (through the link LINK, which the prefix's COM1 points at). It sends back every byte it
receives, except for its commands:
  FE ED 'H' 'U' 'P'   hang up (as a pulled adapter), then offer a fresh line at LINK
  FE ED 'S' 'T' 'P'   stop reading for four seconds, then hang up and offer a fresh line
Prints "ready" each time a line is offered. Usage: win32_serial_peer.py LINK"""
import os
import select
import sys
import time
import tty

COMMAND = b"\xfe\xed"


def offer(link):
    master, slave = os.openpty()
    tty.setraw(slave)
    temporary = link + ".new"
    if os.path.lexists(temporary):
        os.unlink(temporary)
    os.symlink(os.ttyname(slave), temporary)
    os.replace(temporary, link)
    print("ready", os.ttyname(slave), flush=True)
    return master, slave


def serve(link):
    master, slave = offer(link)
    held = b""  # the start of a command that may go on in the next piece
    while True:
        select.select([master], [], [])
        try:
            data = held + os.read(master, 65536)
        except OSError:
            data = held
        held = b""
        at = data.find(COMMAND)
        if at < 0:
            keep = 1 if data.endswith(COMMAND[:1]) else 0
            os.write(master, data[: len(data) - keep])
            held = data[len(data) - keep:]
            continue
        if len(data) < at + 5:
            os.write(master, data[:at])
            held = data[at:]
            continue
        os.write(master, data[:at])
        command = data[at + 2: at + 5]
        if command == b"STP":
            time.sleep(4)
        os.close(slave)
        os.close(master)
        print("hung up", flush=True)
        master, slave = offer(link)


if __name__ == "__main__":
    serve(sys.argv[1])
