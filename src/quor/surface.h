#pragma once
// The record of one 2D image level handed to texture creation.

namespace Quor {

// Width and Height in texels, Pitch in bytes from one row to the next, Data the
// first byte of the top row. The record points at memory it does not own.
struct Surface {
    int Width;
    int Height;
    int Pitch;
    const void* Data;
};

} // namespace Quor
