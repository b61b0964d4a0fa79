/*
 * Keeps a three-slot circular buffer: m_oldest indexes the oldest key and m_count how many are
 * held, so slot (m_oldest + i) % 3 is the i-th oldest.
 */
#include "app/core/HiddenKeySequenceRing.h"

HiddenKeySequenceRing& HiddenKeySequenceRing::Process()
{
    static HiddenKeySequenceRing ring;
    return ring;
}

void HiddenKeySequenceRing::Push(int key)
{
    if (m_count < m_keys.size()) {
        m_keys[(m_oldest + m_count) % m_keys.size()] = key;
        ++m_count;
        return;
    }
    // The new key overwrites the oldest and the start advances; for example, K, C, L followed by B
    // leaves C, L, B.
    m_keys[m_oldest] = key;
    m_oldest = (m_oldest + 1) % m_keys.size();
}

bool HiddenKeySequenceRing::Holds(const HiddenKeySequences::Sequence& sequence) const
{
    if (m_count < m_keys.size())
        return false;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[(m_oldest + i) % m_keys.size()] != sequence[i])
            return false;
    }
    return true;
}

void HiddenKeySequenceRing::Clear()
{
    m_count = 0;
    m_oldest = 0;
}
