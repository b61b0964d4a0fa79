#pragma once

namespace Korvanel {

// The first argument of every per-point operation. Points are numbered from 0 within their
// direction. The fixed underlying type lets a stray value other than 0 and 1 be held and refused.
enum IoDirection : int {
    Input = 0,
    Output = 1,
};

} // namespace Korvanel
