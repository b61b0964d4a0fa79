#pragma once

struct CardSnapshot;

// A view that shows part of a card snapshot; called on the GUI thread. No virtual destructor:
// implementers are destroyed through their widget class.
class IUpdateableFromSnapshot {
public:
    virtual void UpdateFromSnapshot(const CardSnapshot& snapshot) = 0;

protected:
    ~IUpdateableFromSnapshot() = default;
};
