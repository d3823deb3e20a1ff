#include "array.h"

#include <cstdlib>
#include <cstring>

namespace {

// No block is asked for beyond this, so that the capacity and byte counts cannot overflow.
const unsigned long max_slots = 1UL << 58;

unsigned long fail_countdown = 0;  // test seam: block requests left before one fails

// Slots a block holds for `n` used slots: the smallest power of two >= n.
unsigned long capacity_for(unsigned long n) {
    unsigned long c = 1;
    while (c < n) c <<= 1;
    return c;
}

bool request_fails() {
    if (fail_countdown == 0) return false;
    return --fail_countdown == 0;
}

}  // namespace

void array_fail_block_request(unsigned long n) { fail_countdown = n; }

array::array() : items(nullptr), count(0) {}

array::array(unsigned long n) : items(nullptr), count(0) { array::add(n); }

array::~array() { std::free(items); }

void array::release_block() {
    std::free(items);
    items = nullptr;
    count = 0;
}

int array::resize_block(unsigned long n) {
    void** block = items;
    if (request_fails() || n > max_slots) {
        block = nullptr;
    } else if (items == nullptr || capacity_for(n) != capacity_for(count)) {
        block = static_cast<void**>(std::realloc(items, capacity_for(n) * sizeof(void*)));
    }
    if (block == nullptr) {
        release_block();
        tov_errno = TOV_NOMEM;
        return -1;
    }
    items = block;
    return 0;
}

bool array::range_ok(unsigned long first, unsigned long n) const {
    return first < count && n <= count - first;
}

int array::set_size(unsigned long n) {
    if (n == count) return 0;
    if (n == 0) {
        release_block();
        return 0;
    }
    if (resize_block(n) != 0) return -1;
    count = n;
    return 0;
}

int array::add(unsigned long n) {
    if (n == 0) return 0;
    if (n > (unsigned long)-1 - count || resize_block(count + n) != 0) {
        release_block();
        tov_errno = TOV_NOMEM;
        return -1;
    }
    count += n;
    return 0;
}

int array::add(void* p) {
    if (array::add(1UL) != 0) return -1;
    items[count - 1] = p;
    tov_errno = TOV_OK;
    return 0;
}

int array::remove(unsigned long first, unsigned long n) {
    if (n == 0) return 0;
    if (!range_ok(first, n)) {
        tov_errno = TOV_RANGE;
        return -1;
    }
    if (n == count) {
        release_block();
        return 0;
    }
    std::memmove(items + first, items + first + n, (count - first - n) * sizeof(void*));
    if (resize_block(count - n) != 0) return -1;
    count -= n;
    return 0;
}

int array::insert(unsigned long at, unsigned long n) {
    if (n == 0) return 0;
    if (at >= count) {
        tov_errno = TOV_RANGE;
        return -1;
    }
    if (n > (unsigned long)-1 - count || resize_block(count + n) != 0) {
        release_block();
        tov_errno = TOV_NOMEM;
        return -1;
    }
    for (unsigned long i = count; i-- > at;) items[i + n] = items[i];
    count += n;
    return 0;
}

int array::insert(unsigned long at, void* p) {
    if (array::insert(at, 1UL) != 0) return -1;
    items[at] = p;
    tov_errno = TOV_OK;
    return 0;
}

void* array::operator[](unsigned long i) const {
    if (i >= count) {
        tov_errno = TOV_RANGE;
        return nullptr;
    }
    tov_errno = TOV_OK;
    return items[i];
}

template class typed_array<char>;
template class typed_array<unsigned char>;
template class typed_array<int>;
template class typed_array<unsigned int>;
template class typed_array<long>;
template class typed_array<unsigned long>;
template class typed_array<float>;
template class typed_array<double>;
