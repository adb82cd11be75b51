#include "platform/windows/serial/win32_serial_link.h"

#include "platform/windows/serial/port_list.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "link/open_failure.h"

namespace shell::win32 {

namespace {

HANDLE asHandle(void* h) { return static_cast<HANDLE>(h); }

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
// messages sent by other threads and programs, the desktop's "are you alive" among them) and the
// timers of what it keeps moving (the copy animation's next frame, progress held to be painted).
// Keys, clicks and posted messages wait for the event loop.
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

std::string Win32SerialLink::com1Device() { return deviceName(portFromEnvironment(kCom1)); }

std::string Win32SerialLink::deviceName(std::string_view port) {
    if (port.starts_with("\\\\")) return std::string(port);
    return "\\\\.\\" + std::string(port);
}

// The overlapped operations on the port: each has an event of its own, which Windows sets when it
// ends.
struct Win32SerialLink::Io {
    OVERLAPPED read{};
    OVERLAPPED write{};
    std::uint8_t first = 0;  // the byte a read waits for

    Io() {
        read.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        write.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Io() {
        if (read.hEvent != nullptr) ::CloseHandle(read.hEvent);
        if (write.hEvent != nullptr) ::CloseHandle(write.hEvent);
    }
    Io(const Io&) = delete;
    Io& operator=(const Io&) = delete;
    bool ready() const { return read.hEvent != nullptr && write.hEvent != nullptr; }
};

Win32SerialLink::Win32SerialLink(LineSettings settings)
    : PortLink(std::move(settings)), device_(deviceName(this->settings().port)),
      handle_(INVALID_HANDLE_VALUE),
      io_(std::make_unique<Io>()) {}

Win32SerialLink::Win32SerialLink(std::string port) : Win32SerialLink(lineSettingsFor(std::move(port))) {}

std::vector<std::string> Win32SerialLink::portsHere() {
    // The same list as --list-ports gives.
    std::vector<std::string> ports;
    for (SerialPortInfo& port : serialPorts()) ports.push_back(std::move(port.port));
    return ports;
}

Win32SerialLink::~Win32SerialLink() { close(); }

std::vector<std::string> Win32SerialLink::otherPortsHere() const {
    // The system's list may still name a port whose device is gone (Wine's does): not this one.
    std::vector<std::string> ports = portsHere();
    std::string self = device_.substr(device_.starts_with("\\\\.\\") ? 4 : 0);
    for (char& c : self) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::erase(ports, self);
    return ports;
}

OpenFailure Win32SerialLink::failureOf(unsigned long error) const {
    const std::string& port = settings().port;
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

std::optional<OpenFailure> Win32SerialLink::openDevice() {
    // Not shared: a second program gets "access denied" while this one holds the port.
    const HANDLE h = ::CreateFileA(device_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failureOf(::GetLastError());
    handle_ = h;
    read_ = Read::idle;
    if (!claim()) {
        closeDevice();
        return portInUse(settings().port);
    }
    // Something that opens but has no serial line: a file, NUL; or, where the system opens a port
    // name whose device is not there (Wine, for a port aimed at a device that is gone), nothing.
    DCB probe{};
    probe.DCBlength = sizeof probe;
    if (!::GetCommState(h, &probe)) {
        const DWORD type = ::GetFileType(h);
        closeDevice();
        if (type == FILE_TYPE_UNKNOWN) return noSuchPort(settings().port, otherPortsHere());
        return notASerialPort(settings().port, type == FILE_TYPE_DISK ? "a file" : "");
    }
    if (!configure()) {
        const DWORD error = ::GetLastError();
        closeDevice();
        return otherOpenFailure(settings().port, "cannot set it up: " + systemText(error));
    }
    lostError_ = 0;
    failedBefore_ = false;
    return std::nullopt;
}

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

bool Win32SerialLink::configure() {
    const HANDLE h = asHandle(handle_);
    const LineSettings& line = settings();
    if (!io_->ready()) return false;
    if (!::SetupComm(h, static_cast<DWORD>(line.inputQueue), static_cast<DWORD>(line.outputQueue))) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) return false;
    setLine(line, dcb);
    if (!::SetCommState(h, &dcb)) return false;
    if (!::SetCommMask(h, EV_RXFLAG)) return false;
    // Set once: no read time-out (a read ends when it has its bytes; the link waits for it as long
    // as it wants, and takes only bytes the port holds otherwise); a write gives up after
    // the settings' write time-out.
    COMMTIMEOUTS t{};
    t.WriteTotalTimeoutConstant = static_cast<DWORD>(settings().writeTimeoutMs);
    if (!::SetCommTimeouts(h, &t)) return false;
    // Whatever is pending in both directions is discarded.
    return ::PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR) != 0;
}

// Windows' own port drivers let one handle at a time have the port; some systems that run Windows
// programs do not (Wine shares its ports). A named object per port, which lives while a link holds
// the port, keeps a second program off there too.
bool Win32SerialLink::claim() {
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

void Win32SerialLink::closeDevice() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        // A read under way ends before its buffer and event are used again.
        if (read_ == Read::underWay) {
            DWORD n = 0;
            ::CancelIoEx(asHandle(handle_), &io_->read);
            if (::WaitForSingleObject(io_->read.hEvent, 1000) == WAIT_OBJECT_0)
                ::GetOverlappedResult(asHandle(handle_), &io_->read, &n, FALSE);
        }
        ::CloseHandle(asHandle(handle_));
    }
    handle_ = INVALID_HANDLE_VALUE;
    read_ = Read::idle;
    if (claim_ != nullptr) ::CloseHandle(asHandle(claim_));
    claim_ = nullptr;
}

void Win32SerialLink::failed(unsigned long error) {
    if (portGone(error) || failedBefore_) {
        lostError_ = error;
        markLost();
        return;
    }
    failedBefore_ = true;
    // A line error the port reports stays until it is cleared.
    DWORD errors = 0;
    if (!::ClearCommError(asHandle(handle_), &errors, nullptr)) {
        lostError_ = ::GetLastError();
        markLost();
    }
}

unsigned long Win32SerialLink::finish(void* overlapped, unsigned long ms, unsigned long& n) {
    auto* o = static_cast<OVERLAPPED*>(overlapped);
    const HANDLE h = asHandle(handle_);
    bool cancelled = false;
    // Mostly it has ended already (the port took the bytes, or held those asked for): then there is
    // nothing to wait for.
    if (!HasOverlappedIoCompleted(o) && ::WaitForSingleObject(o->hEvent, ms) != WAIT_OBJECT_0) {
        ::CancelIoEx(h, o);
        cancelled = true;
    }
    DWORD moved = 0;
    const BOOL ok = ::GetOverlappedResult(h, o, &moved, TRUE);
    n = moved;
    if (ok) return 0;
    const DWORD error = ::GetLastError();
    return cancelled && error == ERROR_OPERATION_ABORTED ? ERROR_TIMEOUT : error;
}

std::size_t Win32SerialLink::writeDevice(std::span<const std::uint8_t> bytes) {
    // The port ends a write when all its bytes were taken, or after the write time-out with those it
    // took; the wait for it is bounded a little later in any case.
    constexpr DWORD kSlackMs = 100;
    for (int tries = 0; tries < 2 && usable(); ++tries) {
        DWORD n = 0;
        DWORD error = 0;
        if (!::WriteFile(asHandle(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &io_->write))
            error = ::GetLastError();
        if (error == 0 || error == ERROR_IO_PENDING) error = finish(&io_->write, static_cast<DWORD>(settings().writeTimeoutMs) + kSlackMs, n);
        if (error == 0) {
            succeeded();
            return n;
        }
        if (isTimeOut(error)) return n;
        failed(error);  // once more, unless the link is now lost
    }
    return 0;
}

int Win32SerialLink::waitSliceMs() const { return settings().readTimeoutMs; }

void Win32SerialLink::startRead() {
    if (read_ != Read::idle) return;
    // One byte: the read ends the moment it comes, here and under Wine alike. With it there, the
    // read ends at once.
    if (::ReadFile(asHandle(handle_), &io_->first, 1, nullptr, &io_->read) || ::GetLastError() == ERROR_IO_PENDING) {
        read_ = Read::underWay;
        return;
    }
    failed(::GetLastError());
}

bool Win32SerialLink::harvestRead() {
    if (read_ != Read::underWay) return read_ == Read::done;
    DWORD n = 0;
    if (!::GetOverlappedResult(asHandle(handle_), &io_->read, &n, FALSE)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_IO_INCOMPLETE) return false;
        read_ = Read::idle;
        failed(error);
        return false;
    }
    succeeded();
    // A read without time-outs ends only with its byte; one that ends empty is counted as none.
    read_ = n == 1 ? Read::done : Read::idle;
    return read_ == Read::done;
}

void Win32SerialLink::dropReadByte() {
    if (harvestRead()) read_ = Read::idle;
}

bool Win32SerialLink::awaitRead(int ms) {
    if (HasOverlappedIoCompleted(&io_->read)) return true;
    if (ms <= 0) return false;
    const DWORD r = ::MsgWaitForMultipleObjectsEx(1, &io_->read.hEvent, static_cast<DWORD>(ms), kOwnerEvents, 0);
    if (r == WAIT_OBJECT_0) return true;
    if (r == WAIT_OBJECT_0 + 1) {
        // The owner has something to do. What woke the wait is marked as seen, so that the next
        // wait does not wake for it again (a timer of the event loop's, which the keep-alive
        // leaves queued, among them).
        ::GetQueueStatus(kOwnerEvents);
        ownerDue();
        return false;
    }
    if (r == WAIT_TIMEOUT) {
        // Nothing came in the read's whole time: a port whose device went away may say so only
        // when asked (Wine gives ERROR_NOT_READY for a pseudo-terminal whose other side closed).
        DWORD errors = 0;
        if (!::ClearCommError(asHandle(handle_), &errors, nullptr)) failed(::GetLastError());
        return false;
    }
    failed(::GetLastError());
    return false;
}

// A read waits for the port's first byte with a read of one byte, which ends the moment it comes;
// what came with it is then taken by a second read of no more bytes than the port holds, which
// ends at once. The read of one byte stays under way when the wait ends without it, and the next
// wait takes it up.
std::size_t Win32SerialLink::readDevice(std::span<std::uint8_t> into, int ms) {
    if (into.empty()) return 0;
    const auto start = std::chrono::steady_clock::now();
    startRead();
    if (!usable()) return 0;
    if (read_ == Read::underWay && awaitRead(ms) && usable()) harvestRead();
    if (!usable() || read_ != Read::done) {
        // A read that keeps ending empty at once is waited out here, so that a read never spins.
        const auto early = std::chrono::milliseconds(ms) - (std::chrono::steady_clock::now() - start);
        if (usable() && read_ == Read::idle && early > std::chrono::milliseconds(2))
            ::Sleep(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(early).count()));
        return 0;
    }
    read_ = Read::idle;
    into[0] = io_->first;
    return 1 + takeHeld(into.subspan(1));
}

std::size_t Win32SerialLink::takeHeld(std::span<std::uint8_t> into) {
    DWORD errors = 0;
    COMSTAT state{};
    if (into.empty()) return 0;
    if (!::ClearCommError(asHandle(handle_), &errors, &state)) {
        failed(::GetLastError());
        return 0;
    }
    const DWORD held = std::min<DWORD>(state.cbInQue, static_cast<DWORD>(into.size()));
    if (held == 0) return 0;
    // No more than the port holds: the read finds them all there and ends at once (the wait is
    // only a bound).
    DWORD n = 0;
    DWORD error = 0;
    if (!::ReadFile(asHandle(handle_), into.data(), held, nullptr, &io_->read)) error = ::GetLastError();
    if (error == 0 || error == ERROR_IO_PENDING) error = finish(&io_->read, static_cast<DWORD>(settings().writeTimeoutMs), n);
    if (error != 0 && !isTimeOut(error)) failed(error);
    return n;
}

std::size_t Win32SerialLink::waiting() {
    std::size_t n = heldBytes();
    if (!usable()) return n;
    if (harvestRead()) ++n;
    if (!usable()) return heldBytes();
    DWORD errors = 0;
    COMSTAT state{};
    if (::ClearCommError(asHandle(handle_), &errors, &state)) n += state.cbInQue;
    return n;
}

void Win32SerialLink::discardDeviceInput() {
    dropReadByte();
    if (usable() && !::PurgeComm(asHandle(handle_), PURGE_RXCLEAR)) failed(::GetLastError());
}

void Win32SerialLink::drainDevice() {
    // Twenty times a second, mostly with nothing waiting: then the one look is all. The look also
    // tells when the device went away.
    dropReadByte();
    if (!usable()) return;
    DWORD errors = 0;
    COMSTAT state{};
    if (!::ClearCommError(asHandle(handle_), &errors, &state)) {
        failed(::GetLastError());
        return;
    }
    if (state.cbInQue > 0 && !::PurgeComm(asHandle(handle_), PURGE_RXCLEAR)) failed(::GetLastError());
}

}  // namespace shell::win32
