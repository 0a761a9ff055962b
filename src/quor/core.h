#pragma once
// The core library's object model, strings, containers and selectors.

#include "quor/array.h"
#include "quor/exception.h"
#include "quor/hashmap.h"
#include "quor/list.h"
#include "quor/object.h"
#include "quor/selector.h"
#include "quor/string.h"
