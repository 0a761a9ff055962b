#pragma once
// The check of names a program does not declare. Asking a program for a parameter or
// texture it does not have gives a null handle (or sets nothing), so a misspelt name
// silently does nothing; with the check on, the first such request of each program
// and name says so on standard error, one line.
//
// The check is on in Debug builds and off in Release builds; the environment
// variable NIMBRA_PARAMETER_CHECK=1 turns it on, =0 off, whatever the build.

#include "quor/selector.h"

namespace Rastel {

class DX10Shader;

bool ParameterCheckEnabled();

// Reports (once per program and name) that the program of shader declares no
// `what` (such as "parameter" or "texture") of that name. where, when not null,
// names the part of the program searched (a constant buffer).
void ReportUndeclared(const DX10Shader* shader, const char* what, Quor::Selector name,
                      Quor::Selector where = Quor::Selector());

} // namespace Rastel
