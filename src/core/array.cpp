/*
 * Keeps a block of pointers whose capacity is recomputed from the slot count, so no separate
 * capacity field can drift from it. The operations that grow, and those that shrink to a nonzero
 * size, go through resize_block, which works while count still holds the old size; the caller
 * updates count afterwards. A failed request empties the container, while a bad range leaves it
 * untouched.
 */
#include "array.h"

#include <cstdlib>
#include <cstring>

namespace {

// No block is asked for beyond this, so that the capacity and byte counts cannot overflow.
const unsigned long max_slots = 1UL << 58;

unsigned long fail_countdown = 0;  // test seam: block requests left before one fails

// Slots a block holds for `n` used slots: the smallest power of two >= n.
unsigned long capacity_for(unsigned long n) {
    // For n = 5 this runs 1, 2, 4, 8 and returns 8; n = 0 gives 1. Callers keep n within
    // max_slots, since past the top bit the shift would reach 0 and the loop would not end.
    unsigned long c = 1;
    while (c < n) c <<= 1;
    return c;
}

bool request_fails() {
    if (fail_countdown == 0) return false;
    // Set to 3, this lets two requests pass and fails the third, which leaves the countdown at 0
    // and so switched off.
    return --fail_countdown == 0;
}

}  // namespace

void array_fail_block_request(unsigned long n) { fail_countdown = n; }

array::array() : items(nullptr), count(0) {}

// A constructor has no result to return, so a failed request shows only as a count of 0.
array::array(unsigned long n) : items(nullptr), count(0) { array::add(n); }

array::~array() { std::free(items); }

void array::release_block() {
    std::free(items);
    items = nullptr;
    count = 0;
}

array_result array::resize_block(unsigned long n) {
    void** block = items;
    // The countdown is tested first, so it also counts calls that would have kept the present
    // block.
    if (request_fails() || n > max_slots) {
        block = nullptr;
    } else if (items == nullptr || capacity_for(n) != capacity_for(count)) {
        // Going from 4 to 5 slots reallocates to 8, while 5 to 6 keeps the block. With no block
        // yet, realloc acts as malloc.
        block = static_cast<void**>(std::realloc(items, capacity_for(n) * sizeof(void*)));
    }
    if (block == nullptr) {
        // A failed realloc leaves the old block allocated, so it must still be freed here.
        release_block();
        return ARRAY_NO_MEMORY;
    }
    items = block;
    return ARRAY_OK;
}

bool array::range_ok(unsigned long first, unsigned long n) const {
    // Testing first < count beforehand keeps the subtraction from wrapping, and first + n, which
    // could overflow, is never formed.
    return first < count && n <= count - first;
}

array_result array::set_size(unsigned long n) {
    if (n == count) return ARRAY_OK;
    if (n == 0) {
        release_block();
        return ARRAY_OK;
    }
    if (resize_block(n) != ARRAY_OK) return ARRAY_NO_MEMORY;
    count = n;
    return ARRAY_OK;
}

array_result array::add(unsigned long n) {
    if (n == 0) return ARRAY_OK;
    if (n > (unsigned long)-1 - count || resize_block(count + n) != ARRAY_OK) {
        release_block();
        return ARRAY_NO_MEMORY;
    }
    count += n;
    return ARRAY_OK;
}

array_result array::add(void* p) {
    // The qualified call bypasses an override of add, which would create an element in the slot
    // that p is about to take.
    if (array::add(1UL) != ARRAY_OK) return ARRAY_NO_MEMORY;
    items[count - 1] = p;
    return ARRAY_OK;
}

array_result array::remove(unsigned long first, unsigned long n) {
    if (n == 0) return ARRAY_OK;
    if (!range_ok(first, n)) return ARRAY_RANGE;
    if (n == count) {
        release_block();
        return ARRAY_OK;
    }
    // The tail moves down before the block shrinks, or the shrink could cut it off. Removing 2 at
    // index 1 from 5 slots moves slots 3 and 4 to 1 and 2, then the capacity drops from 8 to 4.
    std::memmove(items + first, items + first + n, (count - first - n) * sizeof(void*));
    if (resize_block(count - n) != ARRAY_OK) return ARRAY_NO_MEMORY;
    count -= n;
    return ARRAY_OK;
}

array_result array::insert(unsigned long at, unsigned long n) {
    if (n == 0) return ARRAY_OK;
    // Inserting at the end, or into an empty container, is out of range; add does the appending.
    if (at >= count) return ARRAY_RANGE;
    if (n > (unsigned long)-1 - count || resize_block(count + n) != ARRAY_OK) {
        release_block();
        return ARRAY_NO_MEMORY;
    }
    // Runs from the top down so that no pointer is overwritten before it has moved. The opened
    // slots keep their old pointers until the caller fills them.
    for (unsigned long i = count; i-- > at;) items[i + n] = items[i];
    count += n;
    return ARRAY_OK;
}

array_result array::insert(unsigned long at, void* p) {
    array_result r = array::insert(at, 1UL);
    if (r != ARRAY_OK) return r;
    items[at] = p;
    return ARRAY_OK;
}

void* array::operator[](unsigned long i) const { return i < count ? items[i] : nullptr; }

template class typed_array<char>;
template class typed_array<unsigned char>;
template class typed_array<int>;
template class typed_array<unsigned int>;
template class typed_array<long>;
template class typed_array<unsigned long>;
template class typed_array<float>;
template class typed_array<double>;
