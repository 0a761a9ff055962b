#pragma once
// The library's exceptions: a message, the qualified name of the raising
// function and the line of the raise.

#include "quor/string.h"

namespace Quor {

class Exception {
public:
    Exception() : Function("<unknown>"), Line(0) {}
    Exception(const String& message) : Message(message), Function("<unknown>"), Line(0) {}
    Exception(const char* message) : Message(message), Function("<unknown>"), Line(0) {}

    const String& GetMessage() const { return Message; }
    const String& GetFunction() const { return Function; }
    int GetLine() const { return Line; }

    String Message;
    String Function;
    int Line;
};

class BadDeleteException : public Exception {
public:
    BadDeleteException() : Exception("Attemt to delete object with refcount > 1") {}
};

class IndexOutOfBoundsException : public Exception {
public:
    IndexOutOfBoundsException() : Exception("Index out of bounds") {}
};

class NullPointerException : public Exception {
public:
    NullPointerException() : Exception("Null pointer access attempt") {}
};

class NotSupportedException : public Exception {
public:
    NotSupportedException(const String& text) : Exception(String("Not supported") + ": " + text) {}
    NotSupportedException(const char* text) : NotSupportedException(String(text)) {}
};

class StreamException : public Exception {
public:
    StreamException() {}
    StreamException(const String& message) : Exception(message) {}
};

class StreamCantReadException : public StreamException {
public:
    StreamCantReadException() : StreamException("Stream not readable") {}
};

class StreamCantWriteException : public StreamException {
public:
    StreamCantWriteException() : StreamException("Stream not writeable") {}
};

class StreamCantSeekException : public StreamException {
public:
    StreamCantSeekException() : StreamException("Stream not seekable") {}
};

class EndOfStreamException : public StreamException {
public:
    EndOfStreamException() : StreamException("End of Stream reached") {}
};

class StreamClosedException : public StreamException {
public:
    StreamClosedException() : StreamException("Stream has closed") {}
};

class FileException : public Exception {
public:
    FileException() {}
    FileException(const String& message) : Exception(message) {}
};

class FileCantOpenException : public FileException {
public:
    FileCantOpenException(const String& fileName) : FileException(String("Couldn't open file") + ": " + fileName) {}
    FileCantOpenException(const NarrowString& fileName) : FileCantOpenException(String(fileName)) {}
    FileCantOpenException(const char* fileName) : FileCantOpenException(String(fileName)) {}
};

class FileNotFoundException : public FileException {
public:
    FileNotFoundException(const String& fileName) : FileException(String("File not found") + ": " + fileName) {}
    FileNotFoundException(const NarrowString& fileName) : FileNotFoundException(String(fileName)) {}
    FileNotFoundException(const char* fileName) : FileNotFoundException(String(fileName)) {}
};

// Reduces a compiler function signature (__PRETTY_FUNCTION__) to the qualified
// name of the function, with template parameters replaced by their arguments:
// "T& Quor::Array<T, N>::Get(int) [with T = int; int N = 4]" gives
// "Quor::Array<int,4>::Get".
String QualifiedFunctionName(const char* prettyFunction);

// Sets the raising function and line, then throws e.
template <class E> [[noreturn]] void RaiseAt(E e, const char* prettyFunction, int line)
{
    e.Function = QualifiedFunctionName(prettyFunction);
    e.Line = line;
    throw e;
}

// Same with the function name given as it is to be shown.
template <class E> [[noreturn]] void RaiseNamed(E e, const char* functionName, int line)
{
    e.Function = String(functionName);
    e.Line = line;
    throw e;
}

} // namespace Quor

// Raises an exception of the given type, built from the remaining arguments,
// recording the enclosing function's qualified name and the line:
//   QUOR_THROW(Quor::NullPointerException);
//   QUOR_THROW(Quor::Exception, "Invalid DemoCam file");
#define QUOR_THROW(ExceptionType, ...) ::Quor::RaiseAt(ExceptionType{__VA_ARGS__}, __PRETTY_FUNCTION__, __LINE__)

// Raises with an explicit function name, for messages that name a function other
// than the enclosing one:  QUOR_THROW_IN("Quor::MessageBox", Quor::Exception, "MessageDialog failed");
#define QUOR_THROW_IN(functionName, ExceptionType, ...) \
    ::Quor::RaiseNamed(ExceptionType{__VA_ARGS__}, functionName, __LINE__)
