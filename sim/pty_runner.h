// A simulated box behind a pseudo-terminal, in real time. The slave side is the "serial port" a
// program opens (DOWNLOADER_COM1); the box sits on the master side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/box.h"

namespace sim {

// A pseudo-terminal pair. The slave side is set to raw mode and kept open here as well, so the
// line stays up between the programs that open and close it (without any slave open, the master
// would read as hung up).
class PtyPair {
public:
    // Throws std::system_error when no pair can be had.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string& slavePath() const { return slavePath_; }

    // Hangs the line up, as a pulled cable would: the other side's reads then fail.
    void hangUp();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

struct PtyRunOptions {
    std::int64_t exitAfterIdleMs = -1;  // end once nothing came from the PC for this long
    std::int64_t durationMs = -1;       // end after this long in any case
    bool trace = false;                 // write the traffic to stderr
    std::string recordPath;             // if set, every byte from the PC is also written there
    // The line's speed: a byte from the PC reaches the box only when the line could have carried
    // it (ten bits a byte), and the box's bytes reach the PC at the same pace. 0: no pacing, the
    // box hears each byte as soon as it is written and its answers go out when they are due.
    int baud = 0;
    // A USB serial adapter's latency timer: the box's bytes, once the line has carried them, reach
    // the PC only when the adapter hands them on (a full USB packet, or this long after the first
    // byte it held). 0: a port without such an adapter.
    std::int64_t adapterLatencyNs = 0;
    // The adapter's event character: when it comes, the adapter hands on what it holds at once.
    std::optional<std::uint8_t> adapterEventChar;
    // The PC's read that begins with these bytes starts the upload the tally times (empty: none).
    std::string uploadMark;
};

// What went over the line, for a summary at the end. Moments are on the runner's clock, in
// nanoseconds from its start.
struct LineTally {
    std::uint64_t fromPc = 0;  // bytes the PC sent
    std::uint64_t toPc = 0;    // bytes the box put on the line to the PC
    std::uint64_t lost = 0;    // of those, bytes nobody read
    // The upload: from the PC's read that began with the upload mark to its last read since.
    std::optional<std::int64_t> uploadStartNs;
    std::int64_t uploadEndNs = 0;
    std::uint64_t uploadBytes = 0;  // both ways, up to the PC's last read
    // On a paced line: how late the box's bytes were written that the PC then answered, summed
    // (the simulator's own late wake-ups): for each read of the PC, the box's latest write before it.
    std::int64_t uploadLateNs = 0;
};

// Runs the box on the master side until SIGTERM or SIGINT, or a limit of the options, or the box
// hangs up. Bytes from the PC go to box.receive() with the time they arrived (the time they were
// read, on an unpaced line); the box's own bytes are written when they have arrived at the PC
// (through the adapter, when there is one). The
// box's clock is a steady one in milliseconds, 0 at the start.
// Returns the exit status for the program; the traffic is counted in tally, if given. Throws
// std::system_error when the record file cannot be created.
int runBoxOnPty(Box& box, PtyPair& pty, const PtyRunOptions& options, LineTally* tally = nullptr);

}  // namespace sim
