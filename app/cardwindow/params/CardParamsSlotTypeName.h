#pragma once

#include "card/CardParameter.h"
#include "comms/qt/FutureSlotTypeName.h"

// The definitions reach CardParamsWidget::HandleParamsGathered under this name; it lives beside
// the view so that the comms layer needs nothing of the card layer.
template <>
struct FutureSlotTypeName<CardParamsVec> {
    static constexpr const char* value = "FuturePtr< CardParamsVec >::type";
};
