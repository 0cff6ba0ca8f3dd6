/*
 * Which row kernels the YUY2 converters use: the best level the processor
 * runs, found at the first conversion, or the level a test forced.
 *
 * The choice is one pointer, read on every conversion; two threads that
 * find it unset at once both store the same answer.
 */
#include "capture/yuy2_rows.h"

#include <atomic>

namespace {

std::atomic<const IX_YUY2_ROWS *> chosen{nullptr};
std::atomic<uint32_t> chosenLevel{IX_YUY2_SCALAR};

const IX_YUY2_ROWS *rowsOf(uint32_t level)
{
    switch (level) {
    case IX_YUY2_SCALAR: return yuy2RowsScalar();
    case IX_YUY2_SSE2: return yuy2RowsSse2();
    case IX_YUY2_AVX2: return yuy2RowsAvx2();
    case IX_YUY2_NEON: return yuy2RowsNeon();
    default: return nullptr;
    }
}

}  // namespace

bool yuy2LevelAvailable(uint32_t level) { return rowsOf(level) != nullptr; }

const IX_YUY2_ROWS *yuy2Rows()
{
    const IX_YUY2_ROWS *rows = chosen.load(std::memory_order_acquire);
    if (rows != nullptr) return rows;
    /* Widest first. */
    for (uint32_t level : {IX_YUY2_AVX2, IX_YUY2_SSE2, IX_YUY2_NEON, IX_YUY2_SCALAR}) {
        rows = rowsOf(level);
        if (rows == nullptr) continue;
        chosenLevel.store(level, std::memory_order_relaxed);
        chosen.store(rows, std::memory_order_release);
        break;
    }
    return rows;
}

uint32_t yuy2Level()
{
    yuy2Rows();
    return chosenLevel.load(std::memory_order_relaxed);
}

bool yuy2ForceLevel(uint32_t level)
{
    const IX_YUY2_ROWS *rows = rowsOf(level);
    if (rows == nullptr) return false;
    chosenLevel.store(level, std::memory_order_relaxed);
    chosen.store(rows, std::memory_order_release);
    return true;
}
