// Growable blocks of element pointers.
//
// `array` stores bare pointers and never constructs or destroys what they point to.
// `typed_array<T>` owns its elements: every slot points to one element allocated on
// its own with `new T`. Every operation returns what became of it: ARRAY_OK (0), or
// why it failed; an element that cannot be allocated fails the operation as a block
// would, so that running out of memory never ends the program.
//
// A block always has room for bit_ceil(count) slots, so the capacity follows from
// `count` alone and appending one slot at a time costs amortised O(1).
#ifndef QVR_ARRAY_H
#define QVR_ARRAY_H

#include <new>

// The result of a container operation.
enum array_result {
    ARRAY_OK = 0,
    ARRAY_RANGE = 1,      // an index or a count was out of range
    ARRAY_NO_MEMORY = 2,  // no memory was available
};

class array {
public:
    void** items;         // the slots; null when the container has no block
    unsigned long count;  // number of slots in use

    array();
    explicit array(unsigned long n);
    virtual ~array();

    virtual array_result set_size(unsigned long n);
    virtual array_result add(unsigned long n);
    virtual array_result add(void* p);
    virtual array_result remove(unsigned long first, unsigned long n);
    virtual array_result insert(unsigned long at, unsigned long n);
    virtual array_result insert(unsigned long at, void* p);

    // Element i, or null when i is out of range.
    void* operator[](unsigned long i) const;

    array(const array&) = delete;
    array& operator=(const array&) = delete;

protected:
    // Changes the block to hold n slots, keeping the first min(n, count).
    // On failure the container is left empty (no block, count 0).
    array_result resize_block(unsigned long n);
    void release_block();
    bool range_ok(unsigned long first, unsigned long n) const;
};

// Test seam: the next `n`-th request for a block (1 = the very next one) fails as if
// memory had run out. 0 turns the failure off. Only tests set it.
void array_fail_block_request(unsigned long n);

template <class T>
class typed_array : public array {
public:
    typed_array() {}
    explicit typed_array(unsigned long n);
    ~typed_array() override;

    using array::add;
    using array::insert;
    array_result set_size(unsigned long n) override;
    array_result add(unsigned long n) override;
    array_result remove(unsigned long first, unsigned long n) override;
    array_result insert(unsigned long at, unsigned long n) override;

    T* operator[](unsigned long i) const { return static_cast<T*>(array::operator[](i)); }

private:
    // Elements are made and destroyed one by one so that the order is fixed:
    // made in index order, destroyed from the top slot down.
    array_result construct(unsigned long from, unsigned long to);
    void destroy(unsigned long from, unsigned long to);
    // An element could not be had: the ones this call made in [from, to) go, and the
    // container is left empty, as after a failed block request.
    array_result construction_failed(unsigned long from, unsigned long to);
};

template <class T>
typed_array<T>::typed_array(unsigned long n) {
    if (array::add(n) == ARRAY_OK) construct(0, n);
}

template <class T>
typed_array<T>::~typed_array() {
    set_size(0);
}

template <class T>
array_result typed_array<T>::construct(unsigned long from, unsigned long to) {
    for (unsigned long i = from; i < to; i++) {
        items[i] = new (std::nothrow) T;
        if (items[i] == nullptr) return construction_failed(from, i);
    }
    return ARRAY_OK;
}

template <class T>
array_result typed_array<T>::construction_failed(unsigned long from, unsigned long to) {
    destroy(from, to);
    release_block();
    return ARRAY_NO_MEMORY;
}

template <class T>
void typed_array<T>::destroy(unsigned long from, unsigned long to) {
    for (unsigned long i = to; i-- > from;) {
        delete static_cast<T*>(items[i]);
        items[i] = nullptr;
    }
}

// A failure of the base's block is a failure of memory, whatever the base found.
template <class T>
array_result typed_array<T>::set_size(unsigned long n) {
    if (n == count) return ARRAY_OK;
    unsigned long old = count;
    if (n < old) destroy(n, old);
    if (array::set_size(n) != ARRAY_OK) return ARRAY_NO_MEMORY;
    return n > old ? construct(old, n) : ARRAY_OK;
}

template <class T>
array_result typed_array<T>::add(unsigned long n) {
    unsigned long old = count;
    if (array::add(n) != ARRAY_OK) return ARRAY_NO_MEMORY;
    return construct(old, count);
}

template <class T>
array_result typed_array<T>::remove(unsigned long first, unsigned long n) {
    if (n == 0) return ARRAY_OK;
    if (!range_ok(first, n)) return ARRAY_RANGE;
    destroy(first, first + n);
    return array::remove(first, n);
}

// An insertion at or past the end fails in the base as out of range, and here as a
// failure of memory.
template <class T>
array_result typed_array<T>::insert(unsigned long at, unsigned long n) {
    if (array::insert(at, n) != ARRAY_OK) return ARRAY_NO_MEMORY;
    for (unsigned long i = at + n; i-- > at;) {
        items[i] = new (std::nothrow) T;
        if (items[i] == nullptr) return construction_failed(i + 1, at + n);
    }
    return ARRAY_OK;
}

using char_array = typed_array<char>;
using unsigned_char_array = typed_array<unsigned char>;
using int_array = typed_array<int>;
using unsigned_int_array = typed_array<unsigned int>;
using long_array = typed_array<long>;
using unsigned_long_array = typed_array<unsigned long>;
using float_array = typed_array<float>;
using double_array = typed_array<double>;

extern template class typed_array<char>;
extern template class typed_array<unsigned char>;
extern template class typed_array<int>;
extern template class typed_array<unsigned int>;
extern template class typed_array<long>;
extern template class typed_array<unsigned long>;
extern template class typed_array<float>;
extern template class typed_array<double>;

#endif
