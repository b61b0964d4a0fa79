#include "platform/SerialDevice.h"

#include "platform/SystemCallError.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct Speed {
    int baud;
    speed_t code;
};

const Speed speeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

speed_t SpeedCode(int baudRate)
{
    for (const Speed& speed : speeds) {
        if (speed.baud == baudRate)
            return speed.code;
    }
    throw std::runtime_error("unsupported baud rate");
}

const tcflag_t checkedCflags = CSIZE | CSTOPB | PARENB | PARODD | CLOCAL | CREAD | CRTSCTS;
const tcflag_t checkedIflags = IGNBRK | BRKINT | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY;
const tcflag_t checkedLflags = ICANON | ECHO | ECHONL | ISIG | IEXTEN;

bool SameLine(const termios& wanted, const termios& actual)
{
    return (wanted.c_cflag & checkedCflags) == (actual.c_cflag & checkedCflags) &&
        (wanted.c_iflag & checkedIflags) == (actual.c_iflag & checkedIflags) &&
        (wanted.c_lflag & checkedLflags) == (actual.c_lflag & checkedLflags) &&
        (wanted.c_oflag & OPOST) == (actual.c_oflag & OPOST) && cfgetispeed(&wanted) == cfgetispeed(&actual) &&
        cfgetospeed(&wanted) == cfgetospeed(&actual);
}

// A lock file is never longer than this; more is no pid.
const std::size_t maxLockFileBytes = 64;

// The pid in a UUCP lock file: ten ASCII digits padded with spaces (HDB style) or, in the
// oldest style, a binary int. 0 when the content holds none.
pid_t LockFilePid(const char* content, std::size_t size)
{
    if (size == sizeof(int) && !std::isdigit(static_cast<unsigned char>(content[sizeof(int) - 1])) &&
        content[sizeof(int) - 1] != '\n' && content[sizeof(int) - 1] != ' ') {
        int binary;
        std::memcpy(&binary, content, sizeof binary);
        return binary > 0 ? static_cast<pid_t>(binary) : 0;
    }
    std::size_t i = 0;
    while (i < size && content[i] == ' ')
        ++i;
    long pid = 0;
    std::size_t digits = 0;
    for (; i < size && std::isdigit(static_cast<unsigned char>(content[i])) && digits < 10; ++i, ++digits)
        pid = pid * 10 + (content[i] - '0');
    for (; i < size; ++i) {
        if (content[i] != '\n' && content[i] != ' ' && content[i] != '\r')
            return 0;
    }
    return digits > 0 && pid <= 0x7FFFFFFF ? static_cast<pid_t>(pid) : 0;
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

SerialDevice SerialDevice::OpenExclusive(const std::string& path, const std::string& lockDir)
{
    // Checked before the device is touched at all.
    if (IsLockedByLiveProcess(path, lockDir))
        throw SystemCallError("port is locked by " + lockDir + "/LCK.." + BaseName(path), EBUSY);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsValid())
        throw SystemCallError("open() failed", errno);
    // Root gets past another program's exclusive mode; refuse such a port without touching that
    // mode, and before the lock, which that program may not take.
    int exclusive = 0;
    if (::ioctl(fd.Get(), TIOCGEXCL, &exclusive) != 0)
        throw SystemCallError("TIOCGEXCL failed", errno);
    if (exclusive != 0)
        throw SystemCallError("port is exclusive elsewhere", EBUSY);
    // The lock stops every other open of the port by a program that takes it, also by root.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        throw SystemCallError("flock() failed", errno);
    if (::ioctl(fd.Get(), TIOCEXCL) != 0)
        throw SystemCallError("TIOCEXCL failed", errno);
    // Only now is there a device, so that its closing clears no exclusive mode but its own.
    return SerialDevice(std::move(fd));
}

SerialDevice::~SerialDevice()
{
    // Nothing was written through it: leave the output of anyone sharing the line alone.
    if (fd.IsValid())
        ::ioctl(fd.Get(), TIOCNXCL); // nothing to do about a failure just before closing
}

void SerialDevice::PrepareToClose(int fd)
{
    // Nothing to do about a failure just before closing.
    ::tcflush(fd, TCOFLUSH);
    ::ioctl(fd, TIOCNXCL);
}

bool SerialDevice::IsLockedByLiveProcess(const std::string& path, const std::string& lockDir)
{
    const std::string lockPath = lockDir + "/LCK.." + BaseName(path);
    UniqueFd lockFile(::open(lockPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!lockFile.IsValid())
        return errno != ENOENT && errno != ENOTDIR; // a lock file we may not read is still a lock
    char content[maxLockFileBytes];
    ssize_t size;
    do {
        size = ::read(lockFile.Get(), content, sizeof content);
    } while (size < 0 && errno == EINTR);
    if (size < 0)
        return true;
    const pid_t pid = LockFilePid(content, static_cast<std::size_t>(size));
    if (pid <= 0)
        return false; // no pid: a stale file
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

void SerialDevice::Configure(int baudRate, int parity, int stopBits)
{
    termios line;
    if (::tcgetattr(Fd(), &line) != 0)
        throw SystemCallError("tcgetattr() failed", errno);

    line.c_iflag &= ~checkedIflags;
    line.c_oflag &= ~OPOST;
    line.c_lflag &= ~checkedLflags;
    line.c_cflag &= ~checkedCflags;
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    switch (parity) {
    case 0:
        break;
    case 1:
        line.c_cflag |= PARENB | PARODD;
        line.c_iflag |= INPCK;
        break;
    case 2:
        line.c_cflag |= PARENB;
        line.c_iflag |= INPCK;
        break;
    default:
        throw std::runtime_error("invalid parity");
    }
    switch (stopBits) {
    case 1:
        break;
    case 2:
        line.c_cflag |= CSTOPB;
        break;
    default:
        throw std::runtime_error("invalid stop bits");
    }
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    const speed_t speed = SpeedCode(baudRate);
    if (::cfsetispeed(&line, speed) != 0 || ::cfsetospeed(&line, speed) != 0)
        throw SystemCallError("cfsetspeed() failed", errno);

    if (::tcsetattr(Fd(), TCSANOW, &line) != 0)
        throw SystemCallError("tcsetattr() failed", errno);
    // tcsetattr succeeds when any one change took; only the read-back shows what the driver holds.
    termios actual;
    if (::tcgetattr(Fd(), &actual) != 0)
        throw SystemCallError("tcgetattr() failed", errno);
    if (!SameLine(line, actual))
        throw std::runtime_error("line settings were not accepted");
}

void SerialDevice::Flush()
{
    if (::tcflush(Fd(), TCIOFLUSH) != 0)
        throw SystemCallError("tcflush() failed", errno);
}

void SerialDevice::RaiseDtrAndRts()
{
    const int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(Fd(), TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL)
        throw SystemCallError("TIOCMBIS failed", errno);
}

bool SerialDevice::ReadBreakCount(int fd, unsigned& count)
{
    serial_icounter_struct counters{};
    if (::ioctl(fd, TIOCGICOUNT, &counters) != 0) {
        if (errno == ENOTTY || errno == EINVAL)
            return false;
        throw SystemCallError("TIOCGICOUNT failed", errno);
    }
    count = static_cast<unsigned>(counters.brk);
    return true;
}
