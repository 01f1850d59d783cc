// The exports of the metafile converter's WebAssembly module (the shape of
// common/wasm_module.h, named metafile); also built natively for the tests.
#pragma once

#include "common/wasm_module.h"

VELARIX_WASM_DECLARE(metafile)
