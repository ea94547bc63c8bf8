/*
 * Declares the kernel table: function-pointer aliases, one per signature family, the struct of 81
 * pointer slots with their positions, the single global instance with its ready flag, and the
 * one-time filler. A caller first runs ensure_vector_kernels(), then reads a slot and calls
 * through it. The functions behind the slots are defined and assigned in the matching source file.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorta::algorithms {

// Signature families of the table's slots (T is the slot's element type).
using CopyBytesFn = void (*)(void* dst, const void* src, std::size_t bytes);
using FillBytesFn = void (*)(void* dst, int value, std::size_t bytes);
// Element-wise in place: a[i] becomes op(a[i], b[i]) for i < n.
template <typename T>
using BinaryKernel = void (*)(T* a, const T* b, std::size_t n);
template <typename T>
using ScaleKernel = void (*)(T* a, T x, std::size_t n);
// y[i] becomes alpha * x[i] + y[i]; x is only read.
template <typename T>
using AxpyKernel = void (*)(T alpha, const T* x, T* y, std::size_t n);
// r[i] becomes p[i] * q[i] + r[i]; r is both an input and the output.
template <typename T>
using FmaKernel = void (*)(const T* p, const T* q, T* r, std::size_t n);
// Returns one value from n elements. Sum gives 0 on an empty range, and so do max and min.
template <typename T>
using ReduceKernel = T (*)(const T* a, std::size_t n);
// Used both for sums over a pair (dot, squared distance) and for the two whole float distances in
// slots 48 and 49.
template <typename T>
using ReducePairKernel = T (*)(const T* a, const T* b, std::size_t n);
template <typename T>
using UnaryKernel = void (*)(T* a, std::size_t n);
template <typename T>
using ClampKernel = void (*)(T* a, T lo, T hi, std::size_t n);
// y becomes alpha * A x + beta * y, with A row-major: rows rows of cols entries each, x of length
// cols, y of length rows.
template <typename T>
using GemvKernel = void (*)(T alpha, const T* A, const T* x, T beta, T* y, std::size_t rows, std::size_t cols);
// Rank-one update of the row-major A: row i gains alpha * x[i] * y[j] in column j, so x has rows
// entries and y has cols.
template <typename T>
using GerKernel = void (*)(T alpha, const T* x, const T* y, T* A, std::size_t rows, std::size_t cols);
using QuantizeFn = void (*)(const float* src, std::size_t n, int bits, std::uint8_t* dst);
using DequantizeFn = void (*)(const std::uint8_t* src, std::size_t n, int bits, float* dst);

// The process-wide kernel table: 81 slots, in this order, nothing else.
struct VectorKernelTable {
    CopyBytesFn copy_bytes;                           // 0
    FillBytesFn fill_bytes;                           // 1
    // Slots 2–24 are the double group. The float group at 25–51 follows it, with fma first, ahead
    // of add.
    BinaryKernel<double> add_f64;                     // 2
    BinaryKernel<double> subtract_f64;                // 3
    BinaryKernel<double> mul_f64;                     // 4
    ScaleKernel<double> scale_f64;                    // 5
    AxpyKernel<double> axpy_f64;                      // 6
    FmaKernel<double> fma_f64;                        // 7
    ReduceKernel<double> sum_f64;                     // 8
    ReduceKernel<double> max_f64;                     // 9
    ReduceKernel<double> min_f64;                     // 10
    ReducePairKernel<double> dot_f64;                 // 11
    ReduceKernel<double> norm_f64;                    // 12
    ReducePairKernel<double> squared_distance_f64;    // 13
    UnaryKernel<double> abs_f64;                      // 14
    UnaryKernel<double> negate_f64;                   // 15
    UnaryKernel<double> sqrt_f64;                     // 16
    UnaryKernel<double> exp_f64;                      // 17
    UnaryKernel<double> log_f64;                      // 18
    UnaryKernel<double> relu_f64;                     // 19
    UnaryKernel<double> sigmoid_f64;                  // 20
    UnaryKernel<double> tanh_f64;                     // 21
    BinaryKernel<double> minimum_f64;                 // 22
    BinaryKernel<double> maximum_f64;                 // 23
    ClampKernel<double> clamp_f64;                    // 24
    FmaKernel<float> fma_f32;                         // 25
    BinaryKernel<float> add_f32;                      // 26
    BinaryKernel<float> subtract_f32;                 // 27
    BinaryKernel<float> mul_f32;                      // 28
    ScaleKernel<float> scale_f32;                     // 29
    AxpyKernel<float> axpy_f32;                       // 30
    ReduceKernel<float> sum_f32;                      // 31
    ReduceKernel<float> max_f32;                      // 32
    ReduceKernel<float> min_f32;                      // 33
    ReducePairKernel<float> dot_f32;                  // 34
    ReduceKernel<float> norm_f32;                     // 35
    UnaryKernel<float> negate_f32;                    // 36
    UnaryKernel<float> sqrt_f32;                      // 37
    UnaryKernel<float> exp_f32;                       // 38
    UnaryKernel<float> log_f32;                       // 39
    UnaryKernel<float> sigmoid_f32;                   // 40
    UnaryKernel<float> tanh_f32;                      // 41
    UnaryKernel<float> abs_f32;                       // 42
    UnaryKernel<float> relu_f32;                      // 43
    BinaryKernel<float> minimum_f32;                  // 44
    BinaryKernel<float> maximum_f32;                  // 45
    ClampKernel<float> clamp_f32;                     // 46
    ReducePairKernel<float> squared_distance_f32;     // 47
    // Both return a finished distance rather than a sum. They exist only for float and have no
    // 4-lane twins.
    ReducePairKernel<float> euclidean_distance_f32;   // 48
    ReducePairKernel<float> cosine_distance_f32;      // 49
    GemvKernel<float> gemv_f32;                       // 50
    GerKernel<float> ger_f32;                         // 51
    // Slots 52–76 repeat the float kernels under the 4-lane names; there fma sits after axpy, as
    // it does in the double group.
    BinaryKernel<float> add_f32_x4;                   // 52
    BinaryKernel<float> subtract_f32_x4;              // 53
    BinaryKernel<float> mul_f32_x4;                   // 54
    ScaleKernel<float> scale_f32_x4;                  // 55
    AxpyKernel<float> axpy_f32_x4;                    // 56
    FmaKernel<float> fma_f32_x4;                      // 57
    ReduceKernel<float> sum_f32_x4;                   // 58
    ReduceKernel<float> max_f32_x4;                   // 59
    ReduceKernel<float> min_f32_x4;                   // 60
    ReducePairKernel<float> dot_f32_x4;               // 61
    ReduceKernel<float> norm_f32_x4;                  // 62
    UnaryKernel<float> negate_f32_x4;                 // 63
    UnaryKernel<float> sqrt_f32_x4;                   // 64
    UnaryKernel<float> exp_f32_x4;                    // 65
    UnaryKernel<float> log_f32_x4;                    // 66
    UnaryKernel<float> relu_f32_x4;                   // 67
    UnaryKernel<float> sigmoid_f32_x4;                // 68
    UnaryKernel<float> tanh_f32_x4;                   // 69
    UnaryKernel<float> abs_f32_x4;                    // 70
    BinaryKernel<float> minimum_f32_x4;               // 71
    BinaryKernel<float> maximum_f32_x4;               // 72
    ClampKernel<float> clamp_f32_x4;                  // 73
    ReducePairKernel<float> squared_distance_f32_x4;  // 74
    GemvKernel<float> gemv_f32_x4;                    // 75
    GerKernel<float> ger_f32_x4;                      // 76
    // Both quantize slots clamp bits into 1..8; quantize also clamps every input to [0, 1].
    QuantizeFn quantize_u8;                           // 77
    DequantizeFn dequantize_u8;                       // 78
    GemvKernel<double> gemv_f64;                      // 79
    GerKernel<double> ger_f64;                        // 80
};

// The single instance; every slot is null until ensure_vector_kernels() first runs.
extern VectorKernelTable vector_kernels;

// Set to 1 once the table has been filled. Nothing reads it.
extern std::uint8_t vector_kernels_ready;

// Stores the 81 kernel pointers into the table, slot by slot.
void init_vector_kernels(VectorKernelTable& table);

// Fills vector_kernels on the first call in the process; concurrent first
// callers wait for it. Afterwards a single test of the guard, so callers may
// run it before every slot read, also inside parallel loops.
inline void ensure_vector_kernels() {
    // A function-local static is initialised exactly once, with any concurrent first callers
    // blocked until the lambda returns. The table is filled before the ready flag is set, and
    // later calls only test the guard.
    static const bool filled = [] {
        init_vector_kernels(vector_kernels);
        vector_kernels_ready = 1;
        return true;
    }();
    (void)filled;
}

}  // namespace vorta::algorithms
