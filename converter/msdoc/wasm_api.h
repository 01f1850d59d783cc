// The exports of the Word converter's WebAssembly module (the shape of common/wasm_module.h,
// named msdoc); also built natively for the tests.
#pragma once

#include "common/wasm_module.h"

VELARIX_WASM_DECLARE(msdoc)
