// Serial port through POSIX terminal control (macOS, Linux).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "hpcs330pro/errors.hpp"
#include "transport.hpp"

namespace hpcs::detail {
namespace {

IoError os_error(const std::string& what, const std::string& port, int err) {
    return IoError(what + " " + port + ": " + std::strerror(err), err);
}

// Raw 8N1 at 115200: only the flags a raw binary link needs are changed, every
// other flag and all control characters keep the values the port had.
void configure_raw_115200(int fd, const std::string& port) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        throw os_error("tcgetattr", port, errno);
    }
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    tio.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= static_cast<tcflag_t>(CS8 | CLOCAL | CREAD);
    if (::cfsetispeed(&tio, B115200) != 0 || ::cfsetospeed(&tio, B115200) != 0) {
        throw os_error("cfsetspeed", port, errno);
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        throw os_error("tcsetattr", port, errno);
    }
}

// A port without modem-control lines (a pseudo-terminal, some USB bridges)
// answers the modem ioctls with ENOTTY; it works without DTR and RTS, so that
// answer is not a failure. Every other error is the caller's.
bool lacks_modem_lines(int err) {
    return err == ENOTTY;
}

void raise_dtr_rts(int fd, const std::string& port) {
    unsigned int word = 0;  // the native 32-bit modem-control word
    if (::ioctl(fd, TIOCMGET, &word) != 0) {
        if (lacks_modem_lines(errno)) {
            return;
        }
        throw os_error("TIOCMGET", port, errno);
    }
    word |= static_cast<unsigned int>(TIOCM_DTR | TIOCM_RTS);
    if (::ioctl(fd, TIOCMSET, &word) != 0 && !lacks_modem_lines(errno)) {
        throw os_error("TIOCMSET", port, errno);
    }
}

class PosixTransport final : public Transport {
  public:
    PosixTransport(int fd, std::string port) : fd_(fd), port_(std::move(port)) {}
    ~PosixTransport() override { release(); }
    PosixTransport(const PosixTransport&) = delete;
    PosixTransport& operator=(const PosixTransport&) = delete;

    std::ptrdiff_t read_some(std::span<std::uint8_t> buffer) override {
        // fd_ is only released after the reader has stopped, so it is read
        // here without the guard that write() and release() share.
        const int fd = fd_;
        if (fd < 0) {
            return -1;
        }
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got >= 0) {
            return got;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return 0;
        }
        return -1;
    }

    void write(std::span<const std::uint8_t> data) override {
        std::lock_guard guard(mutex_);
        if (fd_ < 0) {
            throw os_error("write", port_, EBADF);
        }
        ssize_t written = -1;
        do {
            written = ::write(fd_, data.data(), data.size());
        } while (written < 0 && errno == EINTR);
        if (written < 0) {
            throw os_error("write", port_, errno);
        }
    }

    void set_dtr_rts(bool on) override {
        std::lock_guard guard(mutex_);
        if (fd_ < 0) {
            throw os_error("TIOCMSET", port_, EBADF);
        }
        // The whole word is replaced: exactly DTR|RTS, or nothing at all.
        unsigned int word = on ? static_cast<unsigned int>(TIOCM_DTR | TIOCM_RTS) : 0U;
        if (::ioctl(fd_, TIOCMSET, &word) != 0 && !lacks_modem_lines(errno)) {
            throw os_error("TIOCMSET", port_, errno);
        }
    }

    void release() noexcept override {
        std::lock_guard guard(mutex_);
        if (fd_ >= 0) {
            ::close(fd_);  // an error here changes nothing for us
            fd_ = -1;
        }
    }

  private:
    std::mutex mutex_;
    int fd_;
    std::string port_;
};

}  // namespace

std::string busy_message(const std::string& port) {
    return "порт " + port + " занят другим процессом — закройте второе окно приложения и повторите";
}

std::unique_ptr<Transport> open_transport(const std::string& port) {
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == EBUSY) {
            throw DeviceBusyError(busy_message(port));
        }
        throw os_error("open", port, err);
    }
    auto transport = std::make_unique<PosixTransport>(fd, port);

    // TIOCEXCL below does not stop a privileged user (root opens the port
    // anyway), and a pseudo-terminal ignores it for everyone in practice.
    // An advisory lock on the open file makes a second driver fail for every
    // user, in this process or another. It is taken before the attributes
    // and lines are touched, so that a refused opener never disturbs the
    // holder's link. Only "someone else holds it" means busy; a file system
    // without locks leaves the port usable as before.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
        throw DeviceBusyError(busy_message(port));
    }
    configure_raw_115200(fd, port);
    (void)::ioctl(fd, TIOCEXCL, 0);  // refused: the port is simply not exclusive
    raise_dtr_rts(fd, port);
    return transport;
}

std::optional<std::vector<std::string>> list_dev_entries() {
    DIR* dir = ::opendir("/dev");
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

std::vector<std::string> enumerate_serial_ports() {
    return {};
}

}  // namespace hpcs::detail
