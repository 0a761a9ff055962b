#pragma once
// Helpers shared by the core library tests.

#include <string>

#include "quor/string.h"

// A 16-bit string as std::string (low bytes), for readable assertions.
inline std::string Narrow(const Quor::String& s)
{
    Quor::NarrowString n(s);
    return std::string(n.GetData(), n.Length());
}

// Runs f, expects an exception of type E and returns it.
template <class E, class F> E CatchAs(F f)
{
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    throw std::string("expected exception was not raised");
}
