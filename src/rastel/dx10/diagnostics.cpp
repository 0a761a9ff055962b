/*
 * Prints a line on standard error when a program is asked for a name it does not declare.
 * ReportUndeclared first consults ParameterCheckEnabled, then a process-wide set that lets each
 * combination through once.
 */
#include "rastel/dx10/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "quor/string.h"
#include "rastel/dx10/shader.h"

namespace Rastel {

namespace {

std::string narrow(const Quor::String& s)
{
    // Copies the characters before the temporary narrow string is destroyed.
    return std::string(Quor::NarrowString(s).GetData());
}

} // namespace

bool ParameterCheckEnabled()
{
    // Read at each use, so the setting can change while the program runs.
    const char* setting = std::getenv("NIMBRA_PARAMETER_CHECK");
    // An empty value counts as unset and falls to the build's default; text other than exactly 0
    // turns the check on.
    if (setting && *setting)
        return std::strcmp(setting, "0") != 0;
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

void ReportUndeclared(const DX10Shader* shader, const char* what, Quor::Selector name, Quor::Selector where)
{
    if (!ParameterCheckEnabled())
        return;
    // Programs are told apart by their name, or by the shader when unnamed.
    const std::string program = shader ? narrow(shader->GetProgramName()) : std::string();
    // Named programs leave this null, so shaders sharing a program name share one report.
    const void* key = program.empty() ? static_cast<const void*>(shader) : nullptr;
    static std::mutex mutex;
    static std::set<std::pair<std::pair<std::string, const void*>, std::string>> reported;
    const std::string symbol = narrow(Quor::getSymbolFromSelector(name));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The insert fails for a repeat. The kind is part of the key, so a parameter and a texture
        // of equal name are reported separately.
        if (!reported.insert({{program, key}, std::string(what) + " " + symbol}).second)
            return;
    }
    const std::string in =
        where.IsValid() ? " in constant buffer \"" + narrow(Quor::getSymbolFromSelector(where)) + "\"" : std::string();
    std::fprintf(stderr, "%s declares no %s \"%s\"%s: setting it does nothing\n",
                 program.empty() ? "A program" : ("Program \"" + program + "\"").c_str(), what, symbol.c_str(),
                 in.c_str());
}

} // namespace Rastel
