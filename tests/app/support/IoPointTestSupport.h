#pragma once

#include "card/CardSnapshot.h"

#include <QLabel>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

// A snapshot as the gatherer leaves it for a card with these counts: every per-point array sized,
// raw values from firmware level 3, overrides and long-term statistics as for real cards.
// Profiles: 0 "Voltage 0-10V <-> lower-upper" (units C), 7 "0-10 Volts" (units C26), 65535
// "Digital"; reference register 0x0102 (reference number 2).
CardSnapshot MakeSnapshot(int cardType, unsigned firmwareVersion, unsigned numInputs, unsigned numOutputs);

// The named child of a widget, failing the test when there is none.
template <typename T = QWidget>
T* Child(const QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(nullptr, child) << name;
    return child;
}

inline QString TextOf(const QWidget& parent, const char* name)
{
    const QLabel* label = Child<QLabel>(parent, name);
    return label ? label->text() : QStringLiteral("<missing>");
}

// Explicitly hidden or not; the row itself need not be on screen.
inline bool Shown(const QWidget& parent, const char* name)
{
    const QWidget* child = Child<QWidget>(parent, name);
    return child && !child->isHidden();
}
