// The exports of the PowerPoint converter's WebAssembly module (the shape of
// common/wasm_module.h, named msppt); also built natively for the tests.
#pragma once

#include "common/wasm_module.h"

VELARIX_WASM_DECLARE(msppt)
