// The box's side of a pseudo-terminal whose other side a serial link under test opens, without Qt.
#pragma once

#include <cstddef>
#include <string>

#include "sim/pty_runner.h"

namespace pty_test {

class PtyBox {
public:
    sim::PtyPair pty;

    const std::string& device() const { return pty.slavePath(); }
    // Writes bytes as the box, and waits until they are in the port's input queue.
    void sends(const std::string& bytes);
    // Bytes waiting in the port's input queue, not yet taken by the link.
    int waitingAtPort() const;
    // Reads exactly n bytes the PC sent; fewer if they do not come (bounded wait).
    std::string receive(std::size_t n, int limitMs = 3000);
    // Whatever else the PC sent within settleMs.
    std::string receiveRest(int settleMs = 150);
};

}  // namespace pty_test
