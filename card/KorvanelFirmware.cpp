/*
 * Refuses firmware levels outside the supported range by throwing the matching too-old or too-new
 * error; levels 2 to 6 return quietly.
 */
#include "card/KorvanelFirmware.h"

#include "card/FirmwareTooNewError.h"
#include "card/FirmwareTooOldError.h"

#include <boost/throw_exception.hpp>

namespace KorvanelFirmware {

void CheckSupported(unsigned level)
{
    if (level < MinSupported)
        boost::throw_exception(Korvanel::FirmwareTooOldError());
    if (level > MaxSupported)
        boost::throw_exception(Korvanel::FirmwareTooNewError());
}

} // namespace KorvanelFirmware
