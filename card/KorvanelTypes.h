#pragma once

// The card layer's plain records in one include.
#include "card/CardParameter.h"
#include "card/EnumLabel.h"
#include "card/FirmwareTooNewError.h"
#include "card/FirmwareTooOldError.h"
#include "card/KorvanelCardType.h"
#include "card/KorvanelDate.h"
#include "card/KorvanelIoDirection.h"
#include "card/KorvanelScalingProfile.h"
