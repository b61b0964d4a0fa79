#pragma once

#include "app/core/HiddenKeySequences.h"

#include <array>
#include <cstddef>

// The last three keys typed without modifiers, for the whole process: every main window feeds
// the one ring, so a sequence may be begun in one window and ended in another.
class HiddenKeySequenceRing {
public:
    static HiddenKeySequenceRing& Process();

    // A full ring drops its oldest key.
    void Push(int key);
    // True when the ring is full and holds the sequence, oldest key first.
    bool Holds(const HiddenKeySequences::Sequence& sequence) const;
    // Forgets every key (for tests; the program never clears the ring).
    void Clear();

private:
    std::array<int, 3> m_keys{};
    std::size_t m_count = 0;
    std::size_t m_oldest = 0;
};
