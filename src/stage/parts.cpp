#include "stage/parts.h"

namespace Nimbra {

namespace {

// Filled by static initialisers of the effects' sources, so it is created on first use.
PartFactory* registry()
{
    static PartFactory factories[PartCount] = {};
    return factories;
}

} // namespace

bool RegisterPart(int part, PartFactory factory)
{
    if (part >= 0 && part < PartCount)
        registry()[part] = factory;
    return true;
}

PartFactory GetPartFactory(int part)
{
    return part >= 0 && part < PartCount ? registry()[part] : nullptr;
}

int PartIndexFromValue(float value)
{
    return static_cast<int>(value);
}

} // namespace Nimbra
