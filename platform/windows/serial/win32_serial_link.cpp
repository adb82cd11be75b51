#include "platform/windows/serial/win32_serial_link.h"

#include "platform/windows/serial/port_list.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "link/byte_port.h"
#include "link/open_failure.h"

namespace shell::win32 {

namespace {

// The errors Windows gives for a port whose device went away (a pulled USB adapter, a driver that
// let it go): the port will not work again through this handle.
bool portGone(DWORD error) {
    switch (error) {
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_OPERATION_ABORTED:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_GEN_FAILURE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BROKEN_PIPE:
    case ERROR_HANDLE_EOF:
        return true;
    default:
        return false;
    }
}

// The thread's messages a read's wait wakes for: those the window's keep-alive handles (paints,
// messages sent by other threads and programs, the desktop's "are you alive" among them) and its
// timers (progress held to be painted). The copy animation's frames end the wait by its time-out
// (the link's owner wake), not by a timer. Keys, clicks and posted messages wait for the event loop.
constexpr DWORD kOwnerEvents = QS_PAINT | QS_SENDMESSAGE | QS_TIMER;

bool isTimeOut(DWORD error) { return error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT; }

// The system's text for an error, without its line end.
std::string systemText(DWORD error) {
    char* text = nullptr;
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = n > 0 && text != nullptr ? std::string(text, n) : "error " + std::to_string(error);
    if (text != nullptr) ::LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                               result.back() == '.'))
        result.pop_back();
    return result;
}

}  // namespace

// The port as the link's byte port, with overlapped reads and writes: each has an OVERLAPPED and an
// event of its own, which Windows sets when it ends.
class Win32Port final : public BytePort {
public:
    explicit Win32Port(std::string device);
    ~Win32Port() override;
    Win32Port(const Win32Port&) = delete;
    Win32Port& operator=(const Win32Port&) = delete;

    std::optional<OpenFailure> open(const LineSettings& line) override;
    void close() override;
    PortOutcome write(std::span<const std::uint8_t> bytes, PortWait wait) override;
    PortOutcome read(std::span<std::uint8_t> into, PortWait wait) override;
    PortOutcome discardInput() override;
    PortOutcome drain() override;
    // The wait wakes for the window's messages itself.
    bool wakesForOwner() const override { return true; }

    // The last Windows error a call on the port met (0 since the port was opened, if none).
    unsigned long lastError() const { return error_; }
    // Received bytes the port holds: the byte a read took, and the port's queue.
    std::size_t waiting();

private:
    enum class Read { idle, underWay, done };
    // How a wait for the read under way ended.
    enum class Awaited { ended, ownersTurn, timedOut, failed };

    // Why the port could not be opened, from the system's error.
    OpenFailure failureOf(const std::string& port, unsigned long error) const;
    // The ports this PC has but this one.
    std::vector<std::string> otherPortsHere() const;
    bool configure(const LineSettings& line);
    // Claims the port for this link among all programs; false when another link holds it.
    bool claim();
    // A call on the port failed with this error: a port that went away is gone; any other failure
    // leaves the line error the port reports cleared (it stays until it is), and may pass.
    PortOutcome failure(unsigned long error);
    // Starts the read of the next byte, unless one is under way or has its byte; false when it
    // could not be started (error_ says why).
    bool startRead();
    // Waits up to ms for the read under way, waking for the window's messages too.
    Awaited awaitRead(int ms);
    // Takes the result of the read: its byte is there (done), it is still under way, it ended
    // empty (a read without time-outs that ends with nothing), or it failed (error_ says why).
    enum class Harvest { done, underWay, empty, failed };
    Harvest harvestRead();
    // Drops the byte of a read that has ended (a flush, the idle drain); false when it failed.
    bool dropReadByte();
    // Takes the bytes the port holds, up to into's size, without waiting (bounded by ms).
    PortOutcome takeHeld(std::span<std::uint8_t> into, int ms);
    // Waits up to ms for an overlapped operation on the port to end, cancelling it after that;
    // returns 0 with the bytes it moved in n, or the Windows error (ERROR_TIMEOUT when it had to be
    // cancelled).
    unsigned long finish(OVERLAPPED& o, unsigned long ms, unsigned long& n);

    std::string device_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HANDLE claim_ = nullptr;  // the named object that claims the port while it is open
    OVERLAPPED read_{};
    OVERLAPPED write_{};
    std::uint8_t first_ = 0;  // the byte a read waits for
    Read reading_ = Read::idle;
    unsigned long error_ = 0;
};

namespace {

// An operation's event, marked (its lowest bit set) so that what ends on the port is not also
// queued as a completion packet: the port has no completion port, and under Wine asking costs a
// round trip to its server for every read and write that ends at once.
HANDLE withoutCompletionPacket(HANDLE event) {
    return event == nullptr ? nullptr : reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1);
}

HANDLE eventOf(const OVERLAPPED& o) {
    return reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(o.hEvent) & ~static_cast<ULONG_PTR>(1));
}

}  // namespace

Win32Port::Win32Port(std::string device) : device_(std::move(device)) {
    read_.hEvent = withoutCompletionPacket(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    write_.hEvent = withoutCompletionPacket(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

Win32Port::~Win32Port() {
    close();
    if (read_.hEvent != nullptr) ::CloseHandle(eventOf(read_));
    if (write_.hEvent != nullptr) ::CloseHandle(eventOf(write_));
}

std::vector<std::string> Win32Port::otherPortsHere() const {
    // The system's list may still name a port whose device is gone (Wine's does): not this one.
    std::vector<std::string> ports = Win32SerialLink::portsHere();
    std::string self = device_.substr(device_.starts_with("\\\\.\\") ? 4 : 0);
    for (char& c : self) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::erase(ports, self);
    return ports;
}

OpenFailure Win32Port::failureOf(const std::string& port, unsigned long error) const {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        // A port another program holds is refused to every other opener.
        return portInUse(port);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DEV_NOT_EXIST:
        return noSuchPort(port, otherPortsHere());
    default:
        return otherOpenFailure(port, systemText(error));
    }
}

std::optional<OpenFailure> Win32Port::open(const LineSettings& line) {
    const std::string& port = line.portName;
    // Not shared: a second program gets "access denied" while this one holds the port.
    const HANDLE h = ::CreateFileA(device_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failureOf(port, ::GetLastError());
    handle_ = h;
    reading_ = Read::idle;
    if (!claim()) {
        close();
        return portInUse(port);
    }
    // Something that opens but has no serial line: a file, NUL; or, where the system opens a port
    // name whose device is not there (Wine, for a port aimed at a device that is gone), nothing.
    DCB probe{};
    probe.DCBlength = sizeof probe;
    if (!::GetCommState(h, &probe)) {
        const DWORD type = ::GetFileType(h);
        close();
        if (type == FILE_TYPE_UNKNOWN) return noSuchPort(port, otherPortsHere());
        return notASerialPort(port, type == FILE_TYPE_DISK ? "a file" : "");
    }
    if (!configure(line)) {
        const DWORD error = ::GetLastError();
        close();
        return otherOpenFailure(port, "cannot set it up: " + systemText(error));
    }
    error_ = 0;
    return std::nullopt;
}

bool Win32Port::configure(const LineSettings& line) {
    const HANDLE h = handle_;
    if (read_.hEvent == nullptr || write_.hEvent == nullptr) return false;
    if (!::SetupComm(h, static_cast<DWORD>(line.inputQueue), static_cast<DWORD>(line.outputQueue))) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) return false;
    Win32SerialLink::setLine(line, dcb);
    if (!::SetCommState(h, &dcb)) return false;
    if (!::SetCommMask(h, EV_RXFLAG)) return false;
    // Set once: no read time-out (a read ends when it has its bytes; the link waits for it as long
    // as it wants, and takes only bytes the port holds otherwise); a write gives up after the
    // line's write time-out.
    COMMTIMEOUTS t{};
    t.WriteTotalTimeoutConstant = static_cast<DWORD>(line.writeTimeoutMs);
    if (!::SetCommTimeouts(h, &t)) return false;
    // Whatever is pending in both directions is discarded.
    return ::PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR) != 0;
}

// Windows' own port drivers let one handle at a time have the port; some systems that run Windows
// programs do not (Wine shares its ports). A named object per port, which lives while a link holds
// the port, keeps a second program off there too.
bool Win32Port::claim() {
    std::string name = "Global\\stb-serial-port-";
    for (char c : device_) name += c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const HANDLE h = ::CreateMutexA(nullptr, FALSE, name.c_str());
    if (h == nullptr) return true;  // no such objects here: the port's own rule stands
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        return false;
    }
    claim_ = h;
    return true;
}

void Win32Port::close() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        // A read under way ends before its buffer and event are used again.
        if (reading_ == Read::underWay) {
            DWORD n = 0;
            ::CancelIoEx(handle_, &read_);
            if (::WaitForSingleObject(eventOf(read_), 1000) == WAIT_OBJECT_0)
                ::GetOverlappedResult(handle_, &read_, &n, FALSE);
        }
        ::CloseHandle(handle_);
    }
    handle_ = INVALID_HANDLE_VALUE;
    reading_ = Read::idle;
    if (claim_ != nullptr) ::CloseHandle(claim_);
    claim_ = nullptr;
}

PortOutcome Win32Port::failure(unsigned long error) {
    error_ = error;
    if (portGone(error)) return PortOutcome::gone();
    // A line error the port reports stays until it is cleared.
    DWORD errors = 0;
    if (!::ClearCommError(handle_, &errors, nullptr)) {
        error_ = ::GetLastError();
        return PortOutcome::gone();
    }
    return PortOutcome::failed();
}

unsigned long Win32Port::finish(OVERLAPPED& o, unsigned long ms, unsigned long& n) {
    bool cancelled = false;
    // Mostly it has ended already (the port took the bytes, or held those asked for): then there is
    // nothing to wait for.
    if (!HasOverlappedIoCompleted(&o) && ::WaitForSingleObject(eventOf(o), ms) != WAIT_OBJECT_0) {
        ::CancelIoEx(handle_, &o);
        cancelled = true;
    }
    DWORD moved = 0;
    const BOOL ok = ::GetOverlappedResult(handle_, &o, &moved, TRUE);
    n = moved;
    if (ok) return 0;
    const DWORD error = ::GetLastError();
    return cancelled && error == ERROR_OPERATION_ABORTED ? ERROR_TIMEOUT : error;
}

PortOutcome Win32Port::write(std::span<const std::uint8_t> bytes, PortWait wait) {
    // The port ends a write when all its bytes were taken, or after the write time-out with those it
    // took; the wait for it is bounded by the slack after that.
    DWORD n = 0;
    DWORD error = 0;
    if (!::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &write_)) error = ::GetLastError();
    if (error == 0 || error == ERROR_IO_PENDING) error = finish(write_, static_cast<DWORD>(wait.ms + wait.slackMs), n);
    if (error == 0 || isTimeOut(error)) return n > 0 ? PortOutcome::moved(n) : PortOutcome::timedOut();
    return failure(error);
}

bool Win32Port::startRead() {
    if (reading_ != Read::idle) return true;
    // One byte: the read ends the moment it comes, here and under Wine alike. With it there, the
    // read ends at once.
    if (::ReadFile(handle_, &first_, 1, nullptr, &read_) || ::GetLastError() == ERROR_IO_PENDING) {
        reading_ = Read::underWay;
        return true;
    }
    error_ = ::GetLastError();
    return false;
}

Win32Port::Harvest Win32Port::harvestRead() {
    if (reading_ == Read::done) return Harvest::done;
    if (reading_ == Read::idle) return Harvest::empty;
    DWORD n = 0;
    if (!::GetOverlappedResult(handle_, &read_, &n, FALSE)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_IO_INCOMPLETE) return Harvest::underWay;
        reading_ = Read::idle;
        error_ = error;
        return Harvest::failed;
    }
    // A read without time-outs ends only with its byte; one that ends empty is counted as none.
    reading_ = n == 1 ? Read::done : Read::idle;
    return n == 1 ? Harvest::done : Harvest::empty;
}

bool Win32Port::dropReadByte() {
    const Harvest h = harvestRead();
    if (h == Harvest::done) reading_ = Read::idle;
    return h != Harvest::failed;
}

Win32Port::Awaited Win32Port::awaitRead(int ms) {
    if (HasOverlappedIoCompleted(&read_)) return Awaited::ended;
    if (ms <= 0) return Awaited::timedOut;
    // What the owner was woken for, and what it did in its turn since (a paint it asked for and
    // made at once, a timer of the event loop's, which the keep-alive leaves queued), is marked as
    // seen before the wait: the wait wakes only for what comes after. Marked after the wake
    // instead, the owner's own paints woke every next wait at once, for a turn with nothing to do.
    // A message another thread sent before this look is marked seen by it but still waits to be
    // handled: the owner's turn comes now, not after the read's whole time.
    if (HIWORD(::GetQueueStatus(kOwnerEvents)) & QS_SENDMESSAGE) return Awaited::ownersTurn;
    HANDLE event = eventOf(read_);
    const DWORD r = ::MsgWaitForMultipleObjectsEx(1, &event, static_cast<DWORD>(ms), kOwnerEvents, 0);
    if (r == WAIT_OBJECT_0) return Awaited::ended;
    if (r == WAIT_OBJECT_0 + 1) return Awaited::ownersTurn;
    if (r == WAIT_TIMEOUT) {
        // Nothing came in the read's whole time: a port whose device went away may say so only
        // when asked (Wine gives ERROR_NOT_READY for a pseudo-terminal whose other side closed).
        DWORD errors = 0;
        if (::ClearCommError(handle_, &errors, nullptr)) return Awaited::timedOut;
    }
    error_ = ::GetLastError();
    return Awaited::failed;
}

// A read waits for the port's first byte with a read of one byte, which ends the moment it comes;
// what came with it is then taken by a second read of no more bytes than the port holds, which
// ends at once. The read of one byte stays under way when the wait ends without it, and the next
// wait takes it up.
PortOutcome Win32Port::read(std::span<std::uint8_t> into, PortWait wait) {
    if (into.empty()) return PortOutcome::timedOut();
    if (!startRead()) return failure(error_);
    if (reading_ == Read::underWay) {
        switch (awaitRead(wait.ms)) {
        case Awaited::ended: break;
        case Awaited::ownersTurn: return PortOutcome::ownersTurn();
        case Awaited::timedOut: return PortOutcome::timedOut();
        case Awaited::failed: return failure(error_);
        }
        switch (harvestRead()) {
        case Harvest::done: break;
        case Harvest::failed: return failure(error_);
        // Ended empty, or not quite yet: the link waits the rest of the time out.
        case Harvest::empty:
        case Harvest::underWay: return PortOutcome::timedOut();
        }
    }
    reading_ = Read::idle;
    into[0] = first_;
    const PortOutcome rest = takeHeld(into.subspan(1), wait.slackMs);
    if (rest.kind == PortOutcome::Kind::Gone) return rest;
    // A failure to take the rest leaves it at the port, for the next read.
    return PortOutcome::moved(1 + rest.bytes);
}

PortOutcome Win32Port::takeHeld(std::span<std::uint8_t> into, int ms) {
    DWORD errors = 0;
    COMSTAT state{};
    if (into.empty()) return PortOutcome::moved(0);
    if (!::ClearCommError(handle_, &errors, &state)) return failure(::GetLastError());
    const DWORD held = std::min<DWORD>(state.cbInQue, static_cast<DWORD>(into.size()));
    if (held == 0) return PortOutcome::moved(0);
    // No more than the port holds: the read finds them all there and ends at once (the wait is
    // only a bound).
    DWORD n = 0;
    DWORD error = 0;
    if (!::ReadFile(handle_, into.data(), held, nullptr, &read_)) error = ::GetLastError();
    if (error == 0 || error == ERROR_IO_PENDING) error = finish(read_, static_cast<DWORD>(ms), n);
    if (error != 0 && !isTimeOut(error)) {
        const PortOutcome outcome = failure(error);
        return outcome.kind == PortOutcome::Kind::Gone ? outcome : PortOutcome::moved(n);
    }
    return PortOutcome::moved(n);
}

std::size_t Win32Port::waiting() {
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    std::size_t n = harvestRead() == Harvest::done ? 1 : 0;
    DWORD errors = 0;
    COMSTAT state{};
    if (::ClearCommError(handle_, &errors, &state)) n += state.cbInQue;
    return n;
}

PortOutcome Win32Port::discardInput() {
    if (!dropReadByte()) return failure(error_);
    if (!::PurgeComm(handle_, PURGE_RXCLEAR)) return failure(::GetLastError());
    return PortOutcome::moved(0);
}

PortOutcome Win32Port::drain() {
    // Twenty times a second, mostly with nothing waiting: then the one look is all. The look also
    // tells when the device went away.
    if (!dropReadByte()) return failure(error_);
    DWORD errors = 0;
    COMSTAT state{};
    if (!::ClearCommError(handle_, &errors, &state)) return failure(::GetLastError());
    if (state.cbInQue > 0 && !::PurgeComm(handle_, PURGE_RXCLEAR)) return failure(::GetLastError());
    return PortOutcome::moved(0);
}

std::string Win32SerialLink::deviceName(std::string_view port) {
    if (port.starts_with("\\\\")) return std::string(port);
    return "\\\\.\\" + std::string(port);
}

Win32SerialLink::Win32SerialLink(LineSettings settings, LinkClock& clock)
    : Win32SerialLink(settings, clock, new Win32Port(deviceName(settings.portName))) {}

Win32SerialLink::Win32SerialLink(LineSettings settings, LinkClock& clock, Win32Port* port)
    : PortLink(std::move(settings), std::unique_ptr<BytePort>(port), clock), port_(*port) {}

Win32SerialLink::Win32SerialLink(std::string portName) : Win32SerialLink(lineSettingsFor(std::move(portName))) {}

Win32SerialLink::~Win32SerialLink() { close(); }

std::vector<std::string> Win32SerialLink::portsHere() {
    // The same list as --list-ports gives.
    std::vector<std::string> ports;
    for (SerialPortInfo& port : serialPorts()) ports.push_back(std::move(port.port));
    return ports;
}

unsigned long Win32SerialLink::lostError() const { return lost() && !abandoned() ? port_.lastError() : 0; }

std::size_t Win32SerialLink::waiting() { return heldBytes() + (usable() ? port_.waiting() : 0); }

void Win32SerialLink::setLine(const LineSettings& line, DCB& dcb) {
    dcb.BaudRate = static_cast<DWORD>(line.baud);
    dcb.ByteSize = static_cast<BYTE>(line.dataBits);
    dcb.Parity = line.parity == Parity::Odd ? ODDPARITY : line.parity == Parity::Even ? EVENPARITY : NOPARITY;
    dcb.StopBits = line.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    // DTR and RTS on, and neither used for handshaking; no XON/XOFF.
    dcb.fDtrControl = line.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = line.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    // A line error (a framing error, an overrun) must not stop reads and writes until cleared.
    dcb.fAbortOnError = FALSE;
    // The event character: a USB adapter whose driver uses it hands on what it holds as soon as
    // the box's answer ends, instead of after its latency timer (16 ms by default). Such drivers
    // take it from here, some only while EV_RXFLAG is in the port's event mask; the others ignore
    // both, and so does a plain serial port.
    dcb.EvtChar = kEventChar;
}

}  // namespace shell::win32
