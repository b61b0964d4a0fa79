#pragma once

#include <memory>
#include <stdexcept>
#include <string>

// A fixed-capacity byte ring buffer. It has no lock: its owner guards it.
class Circbuf {
public:
    class Error : public std::runtime_error {
    public:
        explicit Error(const std::string& text) : std::runtime_error(text) {}
    };

    explicit Circbuf(int capacity);
    Circbuf(const Circbuf&) = delete;
    Circbuf& operator=(const Circbuf&) = delete;

    // All n bytes after the newest, or "no room" and nothing written.
    void Push(int n, const unsigned char* bytes);
    // The oldest byte, or "no data to return".
    unsigned char Pop();

    int Count() const { return count; }
    int Capacity() const { return capacity; }

private:
    int capacity;
    int head = 0;
    int count = 0;
    std::unique_ptr<unsigned char[]> buffer;
};
