#!/usr/bin/python3
"""A service centre's shared record folder, made up for downloader-report's benchmark and picture:
LINES history lines spread over BENCHES folders (bench-01/history.csv, ...), over DAYS days up to
2026-12-15, with the mix of outcomes, models, images, ports and deciding lines a real centre has;
one bench's adapter is slow, one model fails more often. The first quarter of the benches keep
files of the old header (no bench or model column). Always the same folder for the same arguments.

  report_history.py DIR LINES BENCHES [DAYS]
"""
import datetime
import pathlib
import random
import sys

OLD_HEADER = ("start (UTC),program,version,mode,port,box,image,image bytes,image SHA-256,bytes sent,outcome,"
              "deciding line,duration (s)")
NEW_COLUMNS = ",bench,oui,model,hardware,bootloader,native,application_1,application_2,software,step,status"

CURRENT = ("downloader", "3.3", "application software 1")
LEGACY = ("downloader-legacy", "1.10", "normal")
IMAGES = [  # program, image, bytes, digest, models it is for
    (CURRENT, "app1.bin", 1048576, "5f2a6c0e9b1d4a7e8c3f2b1a0d9e8f7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a2f10", ["1.2", "1.3"]),
    (CURRENT, "app1.bin", 1050624, "a7c31e94d2b85f6071e4c9a3b8d2f1e0c5a4b3d2e1f0a9b8c7d6e5f4a3b2c1d0", ["1.3"]),
    (LEGACY, "rom.bin", 983040, "0b4e2d7a9c1f3e5d7b9a1c3e5f7d9b1a3c5e7f9d1b3a5c7e9f1d3b5a7c9e1f3d", ["VLT-2000", "VLT-3000"]),
]
FAILURES = ["  ERROR: No answer from the Set-Top Box !!", "  ERROR: Serial port lost (cable or adapter removed) !!",
            "  - ERROR: Verify failed !!", "  ERROR: Flash write failed !!"]
REFUSALS = ["Invalid OUI", "  -ERROR:Cannot Change Bootloader Address!!", "This STB software version is higher !!"]
STOPS = ["  - Sending block 12 of 16", "  - Waiting for the box"]


def csv(field):
    return '"' + field.replace('"', '""') + '"' if any(c in field for c in ',"\r\n') or field[:1] == " " else field


def main():
    folder, lines, benches = pathlib.Path(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    days = int(sys.argv[4]) if len(sys.argv) > 4 else 90
    rng = random.Random(27)
    end = datetime.datetime(2026, 12, 15, 18, 0)
    old_benches = max(1, benches // 4)
    for b in range(benches):
        name = f"bench-{b + 1:02d}"
        old = b < old_benches
        count = lines // benches + (1 if b < lines % benches else 0)
        starts = sorted(end - datetime.timedelta(seconds=rng.uniform(0, days * 86400)) for _ in range(count))
        rows = [OLD_HEADER + ("" if old else NEW_COLUMNS)]
        for start in starts:
            (program, version, mode), image, size, digest, models = rng.choice(IMAGES)
            model = rng.choice(models)
            ports = ["/dev/ttyUSB0", "/dev/ttyUSB1"] if b % 3 == 0 else ["COM3", "COM4"]
            port = rng.choice(ports)
            # The adapter of one port of the first new bench is slow (its latency timer at 16 ms).
            slow = 1.19 if (b == old_benches + 1 and port == ports[-1]) else 1.0
            fail = 0.14 if model == "VLT-3000" else 0.05
            roll = rng.random()
            if roll < fail:
                outcome, deciding, sent = "failed", rng.choice(FAILURES), rng.randrange(0, size, 1024)
            elif roll < fail + 0.03:
                outcome, deciding, sent = "refused", rng.choice(REFUSALS), 0
            elif roll < fail + 0.05:
                outcome, deciding, sent = "stopped", rng.choice(STOPS), rng.randrange(0, size, 1024)
            else:
                outcome, deciding, sent = "success", "Please Turn Off and On  !!!", size
            line_time = sent * 10 / 115200
            duration = line_time * slow * rng.uniform(1.005, 1.03) + rng.uniform(0.3, 1.5)
            if program == "downloader":
                box = f"OUI 27 44; model {model}; hardware 1.0; bootloader 1.0; native 2.0; application 1 1.0; application 2 1.0"
            else:
                box = f"OUI 0 26 43; model {model}; hardware 1.5; software 1.5"
            fields = [start.strftime("%Y-%m-%d %H:%M:%S.") + f"{start.microsecond // 1000:03d}", program, version, mode,
                      port, box, image, str(size), digest, str(sent), outcome, deciding, f"{duration:.3f}"]
            if not old:
                versions = ["1.5", "", "", "", "", "1.5"] if program == LEGACY[0] else ["1.0", "1.0", "2.0", "1.0", "1.0", ""]
                fields += [name, "001A2B" if program == LEGACY[0] else "001B2C", model, *versions,
                           "done" if outcome == "success" else "upload", "0" if outcome == "success" else "3"]
            rows.append(",".join(csv(f) for f in fields))
        (folder / name).mkdir(parents=True, exist_ok=True)
        (folder / name / "history.csv").write_bytes(("\r\n".join(rows) + "\r\n").encode())


if __name__ == "__main__":
    main()
