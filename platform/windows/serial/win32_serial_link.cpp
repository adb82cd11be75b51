#include "platform/windows/serial/win32_serial_link.h"

#include <windows.h>

#include <algorithm>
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

Win32SerialLink::Win32SerialLink(LineSettings settings)
    : PortLink(std::move(settings)), device_(deviceName(this->settings().port)), handle_(INVALID_HANDLE_VALUE) {}

Win32SerialLink::Win32SerialLink(std::string port) : Win32SerialLink(lineSettingsFor(std::move(port))) {}

std::vector<std::string> Win32SerialLink::portsHere() {
    // The system's list of serial ports, as the device manager keeps it: one value per port, its
    // data the port's name.
    std::vector<std::pair<long, std::string>> found;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            char name[256];
            DWORD nameSize = sizeof name;
            char data[64];
            DWORD dataSize = sizeof data - 1;
            DWORD type = 0;
            const LONG r = ::RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data),
                                           &dataSize);
            if (r == ERROR_NO_MORE_ITEMS) break;
            if (r != ERROR_SUCCESS || type != REG_SZ) continue;
            data[dataSize] = '\0';
            std::string port(data);
            while (!port.empty() && port.back() == '\0') port.pop_back();
            const long number = port.size() > 3 && port.starts_with("COM") ? std::atol(port.c_str() + 3) : 0;
            found.emplace_back(number, port);
        }
        ::RegCloseKey(key);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<std::string> ports;
    for (auto& [number, port] : found) ports.push_back(std::move(port));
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
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failureOf(::GetLastError());
    handle_ = h;
    readWaitMs_ = -1;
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

bool Win32SerialLink::configure() {
    const HANDLE h = asHandle(handle_);
    const LineSettings& line = settings();
    if (!::SetupComm(h, static_cast<DWORD>(line.inputQueue), static_cast<DWORD>(line.outputQueue))) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) return false;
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
    if (!::SetCommState(h, &dcb)) return false;
    if (!setReadWait(0)) return false;
    // Whatever is pending in both directions is discarded.
    return ::PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR) != 0;
}

// A read returns as soon as any byte has come, with the bytes the port holds up to its size;
// without one it waits ms (0: it returns at once). A write gives up after kWriteTimeoutMs.
bool Win32SerialLink::setReadWait(int ms) {
    if (ms == readWaitMs_) return true;
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = ms > 0 ? MAXDWORD : 0;
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(ms);
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = static_cast<DWORD>(settings().writeTimeoutMs);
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

void Win32SerialLink::closeDevice() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(asHandle(handle_));
    handle_ = INVALID_HANDLE_VALUE;
    if (claim_ != nullptr) ::CloseHandle(asHandle(claim_));
    claim_ = nullptr;
    readWaitMs_ = -1;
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

std::size_t Win32SerialLink::writeDevice(std::span<const std::uint8_t> bytes) {
    // A write ends when all its bytes were taken, or after kWriteTimeoutMs.
    for (int tries = 0; tries < 2 && usable(); ++tries) {
        DWORD n = 0;
        if (::WriteFile(asHandle(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr)) {
            succeeded();
            return n;
        }
        const DWORD error = ::GetLastError();
        if (isTimeOut(error)) return 0;
        failed(error);  // once more, unless the link is now lost
    }
    return 0;
}

// A read that waits asks the port for one byte, and the port's time-outs (see setReadWait) end it as
// soon as that byte is there; what came with it is then taken by a second read of no more bytes than
// the port holds, which returns at once. Windows ends a read of any size at the first byte with
// those time-outs, but Wine's port keeps a larger read waiting for the rest of its size until the
// slice is over, which made every answer of the box come a slice late there.
std::size_t Win32SerialLink::readDevice(std::span<std::uint8_t> into, int ms) {
    if (into.empty()) return 0;
    if (!setReadWait(ms)) {
        failed(::GetLastError());
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    const DWORD first = ms > 0 ? 1 : static_cast<DWORD>(into.size());
    DWORD n = 0;
    if (!::ReadFile(asHandle(handle_), into.data(), first, &n, nullptr)) {
        const DWORD error = ::GetLastError();
        if (!isTimeOut(error)) failed(error);
        return 0;
    }
    succeeded();
    if (n > 0) return first > 1 || n == into.size() ? n : n + takeHeld(into.subspan(n));
    // Nothing came. A line that hung up reads as empty at once, over and over; the port's state
    // tells (Wine gives ERROR_NOT_READY for a pseudo-terminal whose other side closed).
    DWORD errors = 0;
    if (!::ClearCommError(asHandle(handle_), &errors, nullptr)) {
        failed(::GetLastError());
        return 0;
    }
    // A port that says nothing of it but keeps coming back empty before its time is waited out
    // here, so that a read never spins.
    const auto early = std::chrono::milliseconds(ms) - (std::chrono::steady_clock::now() - start);
    if (early > std::chrono::milliseconds(2))
        ::Sleep(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(early).count()));
    return 0;
}

std::size_t Win32SerialLink::takeHeld(std::span<std::uint8_t> into) {
    DWORD errors = 0;
    COMSTAT state{};
    if (!::ClearCommError(asHandle(handle_), &errors, &state)) {
        failed(::GetLastError());
        return 0;
    }
    const DWORD held = std::min<DWORD>(state.cbInQue, static_cast<DWORD>(into.size()));
    if (held == 0) return 0;
    // No more than the port holds: the read finds them all there and returns at once.
    DWORD n = 0;
    if (!::ReadFile(asHandle(handle_), into.data(), held, &n, nullptr)) {
        const DWORD error = ::GetLastError();
        if (!isTimeOut(error)) failed(error);
        return 0;
    }
    return n;
}

std::size_t Win32SerialLink::waiting() {
    std::size_t n = heldBytes();
    if (!usable()) return n;
    DWORD errors = 0;
    COMSTAT state{};
    if (::ClearCommError(asHandle(handle_), &errors, &state)) n += state.cbInQue;
    return n;
}

void Win32SerialLink::discardDeviceInput() {
    if (!::PurgeComm(asHandle(handle_), PURGE_RXCLEAR)) failed(::GetLastError());
}

void Win32SerialLink::drainDevice() {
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

}  // namespace shell::win32
