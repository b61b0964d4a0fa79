/*
 * Opens a raw pseudo-terminal pair, makes the master non-blocking for the test's end, and reaches
 * the slave through a private symbolic link. Write and Read loop over non-blocking calls and wait
 * in poll until a deadline taken from RemainingMs. Write restarts its deadline after each bit of
 * progress; Read keeps one deadline for the whole call. The pair's own slave descriptor stays open
 * for its whole life, and the slave queries work through it. The destructor removes the link
 * before either descriptor closes.
 */
#include "tests/support/PtyPair.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Clamped to 0 once the deadline has passed, so poll never gets a negative timeout, which it would
// take as an endless wait.
int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

PtyPair::PtyPair()
{
    // cfmakeraw on a zeroed termios turns off echo, line editing and translation, so bytes pass
    // unchanged both ways.
    termios raw{};
    ::cfmakeraw(&raw);
    char name[256] = {};
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // The destructor never runs for a constructor that throws, so both descriptors are closed here
    // before rethrowing.
    try {
        slaveLink = std::make_unique<PtySlaveLink>(name);
    } catch (...) {
        ::close(master);
        ::close(slave);
        throw;
    }
}

PtyPair::~PtyPair()
{
    slaveLink.reset(); // before the pseudo-terminal's number is free for another
    CloseMaster();
    if (slave >= 0)
        ::close(slave);
}

bool PtyPair::Write(const Bytes& bytes, std::chrono::milliseconds timeout)
{
    std::size_t done = 0;
    // The deadline restarts after every partial write, so the timeout bounds a stall, not the
    // whole transfer: three chunks that each take 4 s all succeed under the 5 s default.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (done < bytes.size()) {
        const ssize_t count = ::write(master, bytes.data() + done, bytes.size() - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            deadline = std::chrono::steady_clock::now() + timeout;
            continue;
        }
        // EAGAIN (the master's buffer is full), EINTR and a zero count all fall through to waiting
        // for room.
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd entry{master, POLLOUT, 0};
        // Only a timed-out poll ends the call; a poll error loops back and tries the write again.
        if (::poll(&entry, 1, RemainingMs(deadline)) == 0)
            return false;
    }
    return true;
}

PtyPair::Bytes PtyPair::Read(std::size_t count, std::chrono::milliseconds timeout)
{
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    unsigned char buffer[4096];
    while (got.size() < count) {
        // Asks for no more than is still wanted: for count 5000 this reads 4096, then 904, and
        // never overshoots.
        const ssize_t n = ::read(master, buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) {
            got.insert(got.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        const int left = RemainingMs(deadline);
        // Checked before polling, because poll with 0 would return at once and the loop would spin
        // until the deadline.
        if (left == 0)
            break;
        pollfd entry{master, POLLIN, 0};
        ::poll(&entry, 1, left);
    }
    return got;
}

PtyPair::Bytes PtyPair::ReadAvailable()
{
    Bytes got;
    unsigned char buffer[4096];
    ssize_t n;
    // The master is non-blocking, so the loop ends as soon as read reports EAGAIN, meaning nothing
    // more is queued now.
    while ((n = ::read(master, buffer, sizeof buffer)) > 0)
        got.insert(got.end(), buffer, buffer + n);
    return got;
}

void PtyPair::CloseMaster()
{
    if (master >= 0)
        ::close(master);
    // Setting -1 makes repeat calls harmless, for example the destructor's call after a test has
    // already hung up.
    master = -1;
}

bool PtyPair::SlaveIsExclusive() const
{
    int exclusive = 0;
    if (::ioctl(slave, TIOCGEXCL, &exclusive) != 0)
        throw std::runtime_error("TIOCGEXCL failed");
    return exclusive != 0;
}

int PtyPair::SlaveDescriptorCount() const
{
    struct stat own;
    if (::fstat(slave, &own) != 0)
        throw std::runtime_error("fstat failed");
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        throw std::runtime_error("cannot list /proc/self/fd");
    // Each open descriptor is matched to the slave by device and inode, since stat follows the
    // /proc/self/fd entry to the file it refers to. Entries starting with '.' are the directory's
    // own . and .. entries.
    while (const dirent* entry = ::readdir(dir)) {
        struct stat other;
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        if (entry->d_name[0] != '.' && ::stat(path.c_str(), &other) == 0 && other.st_dev == own.st_dev &&
            other.st_ino == own.st_ino)
            ++count;
    }
    ::closedir(dir);
    return count;
}

void PtyPair::AllowAnyUser()
{
    // Only the device node's mode changes here; the link's folder is opened to others by
    // PtySlaveLink.
    if (::fchmod(slave, 0666) != 0)
        throw std::runtime_error("fchmod failed");
}
