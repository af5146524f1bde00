/* GCC's <arm_neon.h>, then its fused multiply-adds spelled as a multiply and
 * an add.  This folder comes first on the include path of every OpenCV source
 * compiled for aarch64, so that every #include <arm_neon.h> reaches this file.
 * OpenCV's NEON layer implements v_fma and v_muladd, on which its float
 * kernels rest, with the fused multiply-add instructions (vfmaq_f32,
 * vfmaq_f64): one rounding where the SSE2 code of the x86-64 build rounds the
 * product and the sum apart.  Spelled as a multiply and an add, with
 * -ffp-contract=off keeping the compiler from fusing them again, the arm64
 * kernels round as the x86-64 ones do and give the same bits.
 *
 * An include path rather than a header forced in with -include: a forced
 * header's declarations come before OpenCV's precompiled headers, which GCC
 * then cannot use. */
#ifndef QUENLAR_NEON_SEPARATE_MULTIPLY_ADD_H
#define QUENLAR_NEON_SEPARATE_MULTIPLY_ADD_H
#include_next <arm_neon.h>
#if defined(__aarch64__)
#define vfmaq_f32(c, a, b) vaddq_f32((c), vmulq_f32((a), (b)))
#define vfmaq_f64(c, a, b) vaddq_f64((c), vmulq_f64((a), (b)))
#endif
#endif
