/*
 * Move-only: moving hands the descriptor over and leaves -1 behind, so only the last owner closes
 * it. Reset closes any held descriptor before taking the new one.
 */
#pragma once

// Owns one file descriptor and closes it once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd; }
    bool IsValid() const { return fd >= 0; }
    int Release();
    void Reset(int newFd = -1);

private:
    int fd = -1;
};
