/*
 * Default ways to decode an image into a new buffer or bitmap, built on the subclass's Read.
 */
#include "quor/image/imagereader.h"

namespace Quor {

Buffer* ImageReader::ReadData(ImageReadProgress* progress)
{
    Local<Buffer> buffer(Buffer::Create(GetBufferSize()));
    Read(buffer->GetData(), progress);
    // Leaves the caller a reference once the Local releases its own.
    buffer->Retain();
    return buffer.Get();
}

Bitmap* ImageReader::ReadBitmap(ImageReadProgress* progress)
{
    Local<Buffer> data(ReadData(progress));
    const Format format = GetFormat();
    return new Bitmap(GetWidth(), GetHeight(), format, data.Get(), FormatInfo::SizeOf(format) * GetWidth(), 0);
}

} // namespace Quor
