// The exports of the Word converter's WebAssembly module (the shape of common/wasm_module.h,
// named msdoc); also built natively for the tests.
#pragma once

#include <cstdint>

extern "C" {
uint8_t* msdoc_alloc(uint32_t size);
int32_t msdoc_convert(const uint8_t* data, uint32_t size);
const char* msdoc_html();
uint32_t msdoc_html_len();
const char* msdoc_css();
uint32_t msdoc_css_len();
const char* msdoc_error();
uint32_t msdoc_error_len();
uint32_t msdoc_attachment_count();
const char* msdoc_attachment_name(uint32_t i);
uint32_t msdoc_attachment_name_len(uint32_t i);
const uint8_t* msdoc_attachment_data(uint32_t i);
uint32_t msdoc_attachment_data_len(uint32_t i);
void msdoc_free_result();
}
