// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Counts every heap allocation of the program, so a test or a benchmark can show how many a
// piece of work makes: read allocationCount before and after it.
//
// It replaces the global operator new and delete, which a program may do once only: include
// this header in exactly one source file of the program.

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> allocationCount{0};

void* operator new(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
