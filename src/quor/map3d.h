#pragma once
// A 3D grid owning one heap block: width, height and depth in cells, row and slice
// pitch in bytes. Cell (x, y, z) lies at byte offset
// x * sizeof(T) + y * RowPitch + z * SlicePitch. New grids are zero-filled.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Quor {

template <class T> class Map3D {
public:
    typedef T Element;

    // A tightly packed grid.
    Map3D(int width, int height, int depth)
        : Map3D(width, height, depth, width * static_cast<int>(sizeof(T)), width * height * static_cast<int>(sizeof(T)))
    {}
    // rowPitch and slicePitch are clamped up to the packed sizes.
    Map3D(int width, int height, int depth, int rowPitch, int slicePitch)
        : mWidth(width > 0 ? width : 0), mHeight(height > 0 ? height : 0), mDepth(depth > 0 ? depth : 0)
    {
        const int packedRow = mWidth * static_cast<int>(sizeof(T));
        mRowPitch = rowPitch > packedRow ? rowPitch : packedRow;
        const int packedSlice = mRowPitch * mHeight;
        mSlicePitch = slicePitch > packedSlice ? slicePitch : packedSlice;
        mSize = static_cast<size_t>(mSlicePitch) * static_cast<size_t>(mDepth);
        mData = new uint8_t[mSize > 0 ? mSize : 1];
        std::memset(mData, 0, mSize);
    }
    Map3D(const Map3D& o)
        : mWidth(o.mWidth), mHeight(o.mHeight), mDepth(o.mDepth), mRowPitch(o.mRowPitch), mSlicePitch(o.mSlicePitch),
          mSize(o.mSize), mData(new uint8_t[o.mSize > 0 ? o.mSize : 1])
    {
        std::memcpy(mData, o.mData, mSize);
    }
    Map3D& operator=(const Map3D& o)
    {
        if (this != &o) {
            uint8_t* data = new uint8_t[o.mSize > 0 ? o.mSize : 1];
            std::memcpy(data, o.mData, o.mSize);
            delete[] mData;
            mData = data;
            mWidth = o.mWidth;
            mHeight = o.mHeight;
            mDepth = o.mDepth;
            mRowPitch = o.mRowPitch;
            mSlicePitch = o.mSlicePitch;
            mSize = o.mSize;
        }
        return *this;
    }
    ~Map3D() { delete[] mData; }

    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    int GetDepth() const { return mDepth; }
    int GetRowPitch() const { return mRowPitch; }
    int GetSlicePitch() const { return mSlicePitch; }
    // Bytes of the whole block.
    size_t GetSize() const { return mSize; }
    uint8_t* GetData() { return mData; }
    const uint8_t* GetData() const { return mData; }

    // The cell at (x, y, z); the coordinates must lie inside the grid.
    T& operator()(int x, int y, int z) { return *reinterpret_cast<T*>(mData + offset(x, y, z)); }
    const T& operator()(int x, int y, int z) const { return *reinterpret_cast<const T*>(mData + offset(x, y, z)); }
    // The cell with every coordinate wrapped into the grid (periodic grid).
    T& Wrapped(int x, int y, int z) { return (*this)(wrap(x, mWidth), wrap(y, mHeight), wrap(z, mDepth)); }
    const T& Wrapped(int x, int y, int z) const { return (*this)(wrap(x, mWidth), wrap(y, mHeight), wrap(z, mDepth)); }

    // Sets every byte of the block to 0.
    void Clear() { std::memset(mData, 0, mSize); }

private:
    size_t offset(int x, int y, int z) const
    {
        return static_cast<size_t>(x) * sizeof(T) + static_cast<size_t>(y) * static_cast<size_t>(mRowPitch) +
               static_cast<size_t>(z) * static_cast<size_t>(mSlicePitch);
    }
    static int wrap(int v, int n)
    {
        const int r = v % n;
        return r < 0 ? r + n : r;
    }

    int mWidth, mHeight, mDepth;
    int mRowPitch, mSlicePitch;
    size_t mSize;
    uint8_t* mData;
};

} // namespace Quor
