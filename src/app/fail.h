#pragma once
// How the program's pieces report what went wrong: a Quor::Exception carrying the message,
// which the entry points print.

#include <string>

#include "quor/exception.h"

namespace Nimbra {

[[noreturn]] inline void fail(const std::string& message)
{
    throw Quor::Exception(message.c_str());
}

} // namespace Nimbra
