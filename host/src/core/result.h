// The host shares the converters' error results (one definition of velarix::Result).
#pragma once

#include "common/result.h"
