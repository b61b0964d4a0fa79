/*
 * Keeps count bytes in a ring starting at head; Push writes after the newest and Pop takes the
 * oldest, each wrapping at capacity.
 */
#include "comms/async/Circbuf.h"

Circbuf::Circbuf(int capacity)
    : capacity(capacity > 0 ? capacity : 0), buffer(new unsigned char[this->capacity > 0 ? this->capacity : 1])
{
}

void Circbuf::Push(int n, const unsigned char* bytes)
{
    if (n < 0 || n > capacity - count)
        throw Error("no room");
    // For example, capacity 8, head 6 and count 3 give tail 1; the guard avoids a modulo by zero.
    int tail = (head + count) % (capacity > 0 ? capacity : 1);
    for (int i = 0; i < n; ++i) {
        buffer[tail] = bytes[i];
        if (++tail == capacity)
            tail = 0;
    }
    count += n;
}

unsigned char Circbuf::Pop()
{
    if (count == 0)
        throw Error("no data to return");
    const unsigned char byte = buffer[head];
    if (++head == capacity)
        head = 0;
    --count;
    return byte;
}
