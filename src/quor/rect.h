/*
 * Four edges held as a plain value and compared field by field; nothing puts them in order, so
 * Left 10 with Right 4 gives a Width of -6.
 */
#pragma once

namespace Quor {

// Integer rectangle; Right and Bottom are exclusive.
struct Recti {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    Recti() = default;
    Recti(int left, int top, int right, int bottom) : Left(left), Top(top), Right(right), Bottom(bottom) {}

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const Recti& o) const
    {
        return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
    bool operator!=(const Recti& o) const { return !(*this == o); }
};

} // namespace Quor
