// Serial port through the Win32 communications API (Windows).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>

#include "hpcs330pro/errors.hpp"
#include "transport.hpp"

namespace hpcs::detail {
namespace {

constexpr DWORD kWriteTimeoutMs = 2000;  // a stuck port fails the write after 2 s

std::string system_message(DWORD code) {
    char* text = nullptr;
    const DWORD size = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = size > 0 && text != nullptr ? std::string(text, size) : std::string();
    if (text != nullptr) {
        ::LocalFree(text);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message.empty() ? "Windows error " + std::to_string(code) : message;
}

IoError win_error(const std::string& what, const std::string& port, DWORD code) {
    return IoError(what + " " + port + ": " + system_message(code), static_cast<int>(code));
}

bool mentions_denied(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("denied") != std::string::npos;
}

// A port without modem-control lines (some USB bridges and virtual ports;
// a pseudo-terminal behind Wine's COM mapping) refuses DTR and RTS as "not
// supported"; it works without them, so that answer is not a failure, as
// ENOTTY is not on POSIX. Every other error is the caller's.
bool lacks_modem_lines(DWORD code) {
    return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
}

class WindowsTransport final : public Transport {
  public:
    WindowsTransport(HANDLE handle, std::string port) : handle_(handle), port_(std::move(port)) {}
    ~WindowsTransport() override { release(); }
    WindowsTransport(const WindowsTransport&) = delete;
    WindowsTransport& operator=(const WindowsTransport&) = delete;

    std::ptrdiff_t read_some(std::span<std::uint8_t> buffer) override {
        const HANDLE handle = handle_;
        if (handle == INVALID_HANDLE_VALUE) {
            return -1;
        }
        DWORD got = 0;
        if (!::ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return -1;
        }
        return static_cast<std::ptrdiff_t>(got);
    }

    void write(std::span<const std::uint8_t> data) override {
        std::lock_guard guard(mutex_);
        if (handle_ == INVALID_HANDLE_VALUE) {
            throw win_error("WriteFile", port_, ERROR_INVALID_HANDLE);
        }
        DWORD written = 0;
        if (!::WriteFile(handle_, data.data(), static_cast<DWORD>(data.size()), &written,
                         nullptr)) {
            throw win_error("WriteFile", port_, ::GetLastError());
        }
        if (written < data.size()) {
            throw IoError("WriteFile " + port_ + ": write timeout");
        }
    }

    void set_dtr_rts(bool on) override {
        std::lock_guard guard(mutex_);
        if (handle_ == INVALID_HANDLE_VALUE) {
            throw win_error("EscapeCommFunction", port_, ERROR_INVALID_HANDLE);
        }
        for (const DWORD function : {on ? SETDTR : CLRDTR, on ? SETRTS : CLRRTS}) {
            if (::EscapeCommFunction(handle_, function))
                continue;
            const DWORD code = ::GetLastError();
            if (!lacks_modem_lines(code))
                throw win_error("EscapeCommFunction", port_, code);
        }
    }

    void release() noexcept override {
        std::lock_guard guard(mutex_);
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }

  private:
    std::mutex mutex_;
    HANDLE handle_;
    std::string port_;
};

void configure(HANDLE handle, const std::string& port) {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!::GetCommState(handle, &dcb)) {
        throw win_error("GetCommState", port, ::GetLastError());
    }
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!::SetCommState(handle, &dcb)) {
        throw win_error("SetCommState", port, ::GetLastError());
    }
    // MAXDWORD interval with zero totals: a read returns at once with what is
    // buffered, possibly nothing (documented COMMTIMEOUTS behaviour).
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!::SetCommTimeouts(handle, &timeouts)) {
        throw win_error("SetCommTimeouts", port, ::GetLastError());
    }
}

}  // namespace

std::string busy_message(const std::string& port) {
    return "порт " + port + " занят другим процессом — закройте второе окно приложения и повторите";
}

std::unique_ptr<Transport> open_transport(const std::string& port) {
    // COM10 and above are reachable only through the device namespace.
    const std::string path = port.rfind("\\\\.\\", 0) == 0 ? port : "\\\\.\\" + port;
    const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        0 /* exclusive */, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_ACCESS_DENIED || mentions_denied(system_message(code))) {
            throw DeviceBusyError(busy_message(port));
        }
        throw win_error("CreateFile", port, code);
    }
    auto transport = std::make_unique<WindowsTransport>(handle, port);
    configure(handle, port);
    return transport;
}

std::optional<std::vector<std::string>> list_dev_entries() {
    return std::nullopt;
}

// The serial ports the system knows are the values of this registry key, in
// the registry's enumeration order.
std::vector<std::string> enumerate_serial_ports() {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return {};
    }
    std::vector<std::string> ports;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD name_size = sizeof(name);
        char data[256];
        DWORD data_size = sizeof(data) - 1;
        DWORD type = 0;
        const LONG rc = ::RegEnumValueA(key, index, name, &name_size, nullptr, &type,
                                        reinterpret_cast<LPBYTE>(data), &data_size);
        if (rc == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (rc != ERROR_SUCCESS) {
            ::RegCloseKey(key);
            return {};
        }
        if (type == REG_SZ && data_size > 0) {
            data[data_size] = '\0';
            ports.emplace_back(data);
        }
    }
    ::RegCloseKey(key);
    return ports;
}

}  // namespace hpcs::detail
