#pragma once
// Reads one PSG scene file (version 0.2) from a stream: the header in the
// constructor, everything else in ReadScene().
//
// Counts and sizes come from outside the program, so each one is checked before
// anything is allocated or read: negative values and sizes beyond 32 bits raise
// "Corrupt PSG file: ...", and data larger than what is left of a stream of known
// length raises EndOfStreamException at once. On streams of unknown length large
// blocks are read piecewise, so memory only grows with data that really arrives.

#include "plexa/psg/mesh.h"
#include "plexa/psg/parameter.h"
#include "plexa/psg/scene.h"
#include "quor/array.h"
#include "quor/binaryreader.h"
#include "quor/buffer.h"
#include "quor/string.h"

namespace Plexa {
namespace Psg {

class Reader : public Quor::BinaryReader {
public:
    // Retains stream (which must be readable) and reads the header: "Invalid PSG
    // file" for another magic, "Unsupported PSG file" for another version.
    explicit Reader(Quor::Stream* stream);

    // One parameter body of the given kind; a new parameter (one reference for the caller).
    virtual Plexa::Parameter* ReadParameter(int type);
    // A parameter index: null for -1, otherwise the parameter there, retained, when
    // it is a matrix, else null. An index outside the table raises "Index out of bounds".
    virtual MatrixParameter* ReadTransformIndex();
    // One mesh record; a new mesh (one reference for the caller).
    virtual Mesh* ReadMesh();
    // The rest of the file; a new scene (one reference for the caller).
    virtual Scene* ReadScene();

    // A parameter index whose parameter must have the expected value type; the
    // parameter, retained. Raises "Unexpected Parameter Type: <type>" otherwise.
    Plexa::Parameter* ReadParameterIndex(int expectedType);

    // The parameters read so far, in file order.
    int GetParameterCount() const { return mParameters.Count(); }
    Plexa::Parameter* GetParameter(int i) const { return mParameters.Get(i).Get(); }

private:
    template <class T, int N> Plexa::Parameter* readConstant();
    template <class T, int N> Plexa::Parameter* readAnimated();
    Plexa::Parameter* readMatrixList();
    template <class P> P* readParameterIndexAs(int expectedType);
    template <class T> T readValue();

    // A signed 32-bit count that must not be negative and whose elements, of at
    // least minBytesEach bytes, must fit in the rest of the stream.
    int readCount(const char* what, int minBytesEach, const char* function);
    // Raises EndOfStreamException when fewer than sizeInBytes bytes are left.
    void requireBytes(long long sizeInBytes, const char* function);
    // count elements of elementSize bytes in a new buffer (one reference for the caller).
    Quor::Buffer* readBlock(int count, int elementSize, const char* what, const char* function);
    // A counted text, widened byte by byte as signed bytes.
    Quor::String readName(const char* function);

    Quor::Array<Quor::Managed<Plexa::Parameter>> mParameters;
    // Byte length of the stream, or -1 when it cannot tell.
    long long mLength;
};

} // namespace Psg
} // namespace Plexa
