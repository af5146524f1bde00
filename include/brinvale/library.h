/* SPDX-License-Identifier: Apache-2.0 */
/* Brinvale: a fixed one-field record returned by value. */
#ifndef BRINVALE_LIBRARY_H
#define BRINVALE_LIBRARY_H

#include <stdint.h>

#if defined(_WIN32)
#define BRINVALE_API __declspec(dllexport)
#else
#define BRINVALE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 4 bytes, 4-byte aligned: returned in the integer return register. */
typedef struct bmp_data {
    int32_t x;
} bmp_data;

/* Returns a record whose x is 1. */
BRINVALE_API bmp_data getStructTest11(void);

#ifdef __cplusplus
}
#endif

#endif /* BRINVALE_LIBRARY_H */
