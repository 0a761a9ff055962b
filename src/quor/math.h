#pragma once
// Vectors, matrices, splines and the random generator.

#include "quor/matrix.h"
#include "quor/random.h"
#include "quor/spline.h"
#include "quor/vector.h"
