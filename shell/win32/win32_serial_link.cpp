#include "shell/win32/win32_serial_link.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace shell::win32 {

namespace {

HANDLE asHandle(void* h) { return static_cast<HANDLE>(h); }

// Keeps the idle drain off while a read runs.
class ReadingScope {
public:
    explicit ReadingScope(int& counter) : counter_(counter) { ++counter_; }
    ~ReadingScope() { --counter_; }
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

private:
    int& counter_;
};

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

std::string Win32SerialLink::com1Device() {
    const char* named = std::getenv("DOWNLOADER_COM1");
    return deviceName(named != nullptr && *named != '\0' ? named : "COM1");
}

std::string Win32SerialLink::deviceName(std::string_view port) {
    if (port.starts_with("\\\\")) return std::string(port);
    return "\\\\.\\" + std::string(port);
}

Win32SerialLink::Win32SerialLink(std::string device) : device_(std::move(device)), handle_(INVALID_HANDLE_VALUE) {
    pending_.reserve(kOutputBatch);  // a batch never grows the queue
}

Win32SerialLink::~Win32SerialLink() { close(); }

std::string Win32SerialLink::openFailure(unsigned long error) const {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return "cannot open " + device_ + ": it is in use by another program.";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return "cannot open " + device_ + ": no such port (DOWNLOADER_COM1 names another one).";
    default:
        return "cannot open " + device_ + ": " + systemText(error) + ".";
    }
}

bool Win32SerialLink::open() {
    if (abandoned_) return false;
    if (open_ && !lost_) return true;
    const bool retry = lost_;
    if (lost_) {
        // The adapter went away; try it afresh.
        closeHandle();
        open_ = false;
    }
    // Not shared: a second program gets "access denied" while this one holds the port.
    const HANDLE h = ::CreateFileA(device_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The could-not-connect box says nothing of the cause; standard error does (once, not at
        // each retry of a lost port).
        const DWORD error = ::GetLastError();
        if (!retry) std::fprintf(stderr, "port: %s\n", openFailure(error).c_str());
        return false;
    }
    handle_ = h;
    readWaitMs_ = -1;
    if (!claim()) {
        if (!retry) std::fprintf(stderr, "port: %s\n", openFailure(ERROR_ACCESS_DENIED).c_str());
        closeHandle();
        return false;
    }
    if (!configure()) {
        const DWORD error = ::GetLastError();
        if (!retry) std::fprintf(stderr, "port: cannot set up %s: %s.\n", device_.c_str(), systemText(error).c_str());
        closeHandle();
        return false;
    }
    pending_.clear();
    dropReceived();
    open_ = true;
    lost_ = false;
    lostError_ = 0;
    failedBefore_ = false;
    return true;
}

bool Win32SerialLink::configure() {
    const HANDLE h = asHandle(handle_);
    if (!::SetupComm(h, kDriverQueue, kDriverQueue)) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) return false;
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    // DTR and RTS on, and neither used for handshaking; no XON/XOFF.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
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
    if (!::SetCommState(h, &dcb)) return false;
    if (!setReadWait(0)) return false;
    // Whatever is pending in both directions is discarded.
    return ::PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR) != 0;
}

// Reads return as soon as any byte has come, with every byte the port holds; without one they
// wait ms (0: they return at once). A write gives up after kWriteTimeoutMs.
bool Win32SerialLink::setReadWait(int ms) {
    if (ms == readWaitMs_) return true;
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = ms > 0 ? MAXDWORD : 0;
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(ms);
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!::SetCommTimeouts(asHandle(handle_), &t)) {
        readWaitMs_ = -1;
        return false;
    }
    readWaitMs_ = ms;
    return true;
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

void Win32SerialLink::closeHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(asHandle(handle_));
    handle_ = INVALID_HANDLE_VALUE;
    if (claim_ != nullptr) ::CloseHandle(asHandle(claim_));
    claim_ = nullptr;
    readWaitMs_ = -1;
}

void Win32SerialLink::close() {
    if (usable()) flushOutput();
    pending_.clear();
    dropReceived();
    closeHandle();
    open_ = false;
}

void Win32SerialLink::abandon() {
    abandoned_ = true;
    lost_ = true;
    pending_.clear();
    dropReceived();
    // A read under way finds the link unusable and returns; the port goes when it has.
    if (reading_ == 0) closeHandle();
}

void Win32SerialLink::markLost(unsigned long error) {
    lost_ = true;
    lostError_ = error;
    pending_.clear();
    dropReceived();
    // Closed at once: the handle of a vanished device is of no more use, and a port that is back
    // is opened afresh.
    closeHandle();
}

void Win32SerialLink::failed(unsigned long error) {
    if (portGone(error) || failedBefore_) {
        markLost(error);
        return;
    }
    failedBefore_ = true;
    // A line error the port reports stays until it is cleared.
    DWORD errors = 0;
    if (!::ClearCommError(asHandle(handle_), &errors, nullptr)) markLost(::GetLastError());
}

bool Win32SerialLink::flushOutput() {
    std::size_t done = 0;
    // A write ends when all its bytes were taken, or after kWriteTimeoutMs; the time starts again
    // after each write that took some.
    while (usable() && done < pending_.size()) {
        DWORD n = 0;
        const BOOL ok = ::WriteFile(asHandle(handle_), pending_.data() + done,
                                    static_cast<DWORD>(pending_.size() - done), &n, nullptr);
        const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        if (!ok && !isTimeOut(error)) {
            failed(error);
            continue;  // once more, unless the link is now lost
        }
        succeeded();
        if (n == 0) break;  // no progress within the time
        done += n;
    }
    const bool all = usable() && done == pending_.size();
    pending_.clear();
    return all;
}

bool Win32SerialLink::sendByte(std::uint8_t b) {
    if (!usable()) return false;
    pending_.push_back(b);
    return pending_.size() < kOutputBatch || flushOutput();
}

bool Win32SerialLink::sendText(std::string_view text) {
    return sendBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool Win32SerialLink::sendBytes(std::span<const std::uint8_t> bytes) {
    if (!usable()) return false;
    bool ok = true;
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), kOutputBatch - std::min(kOutputBatch, pending_.size()));
        pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (pending_.size() >= kOutputBatch) ok = flushOutput() && ok;
        if (!usable()) return false;
    }
    return ok;
}

bool Win32SerialLink::readByte(std::uint8_t& b) {
    if (!usable()) return false;
    ReadingScope reading(reading_);
    flushOutput();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    bool lookedOnceMore = false;
    for (;;) {
        if (takeReceived(b)) return true;
        if (!usable()) break;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            // Time is up; what came while the window was being kept alive still counts.
            if (lookedOnceMore) break;
            lookedOnceMore = true;
            left = 0;
        }
        // The window is kept alive between slices of a wait. Once bytes have come the handler has
        // its answer and goes on at once; the window waits unless the bytes keep coming, in which
        // case it is looked after no less than every two frames.
        const bool came = readPort(static_cast<int>(std::min<std::int64_t>(left, kWaitSliceMs)));
        if (left > 0 && usable()) keepWindowAlive(came ? 2 * kKeepAliveMs : kKeepAliveMs);
    }
    // An abandoning window let the port be while this read ran.
    if (abandoned_) closeHandle();
    return false;
}

bool Win32SerialLink::takeReceived(std::uint8_t& b) {
    if (received_ == receivedEnd_) return false;
    b = inbox_[received_++];
    return true;
}

bool Win32SerialLink::readPort(int ms) {
    if (!setReadWait(ms)) {
        failed(::GetLastError());
        return false;
    }
    const Clock::time_point start = Clock::now();
    DWORD n = 0;
    if (!::ReadFile(asHandle(handle_), inbox_.data(), static_cast<DWORD>(inbox_.size()), &n, nullptr)) {
        const DWORD error = ::GetLastError();
        if (!isTimeOut(error)) failed(error);
        return false;
    }
    succeeded();
    received_ = 0;
    receivedEnd_ = n;
    if (n > 0) return true;
    // Nothing came. A line that hung up reads as empty at once, over and over; the port's state
    // tells (Wine gives ERROR_NOT_READY for a pseudo-terminal whose other side closed).
    DWORD errors = 0;
    if (!::ClearCommError(asHandle(handle_), &errors, nullptr)) {
        failed(::GetLastError());
        return false;
    }
    // A port that says nothing of it but keeps coming back empty before its time is waited out
    // here, so that a read never spins.
    const auto early = std::chrono::milliseconds(ms) - (Clock::now() - start);
    if (early > std::chrono::milliseconds(2))
        ::Sleep(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(early).count()));
    return false;
}

std::size_t Win32SerialLink::waiting() {
    std::size_t n = receivedEnd_ - received_;
    if (!usable()) return n;
    DWORD errors = 0;
    COMSTAT state{};
    if (::ClearCommError(asHandle(handle_), &errors, &state)) n += state.cbInQue;
    return n;
}

void Win32SerialLink::keepWindowAlive(int afterMs) {
    if (!waitHook_ || inHook_) return;
    const Clock::time_point now = Clock::now();
    if (hookRan_ && now - lastHook_ < std::chrono::milliseconds(afterMs)) return;
    inHook_ = true;
    waitHook_();
    inHook_ = false;
    hookRan_ = true;
    lastHook_ = Clock::now();
}

void Win32SerialLink::flushInput() {
    if (!usable()) return;
    flushOutput();
    dropReceived();
    if (usable() && !::PurgeComm(asHandle(handle_), PURGE_RXCLEAR)) failed(::GetLastError());
}

void Win32SerialLink::drainIdle() {
    if (!usable() || reading_ > 0) return;
    flushOutput();
    if (!usable()) return;
    dropReceived();
    // Twenty times a second, mostly with nothing waiting: then the one look is all. The look also
    // tells when the device went away.
    DWORD errors = 0;
    COMSTAT state{};
    if (!::ClearCommError(asHandle(handle_), &errors, &state)) {
        failed(::GetLastError());
        return;
    }
    if (state.cbInQue > 0 && !::PurgeComm(asHandle(handle_), PURGE_RXCLEAR)) failed(::GetLastError());
}

std::int64_t Win32SerialLink::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace shell::win32
