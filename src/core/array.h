// Growable blocks of element pointers.
//
// `array` stores bare pointers and never constructs or destroys what they point to.
// `typed_array<T>` owns its elements: every slot points to one element allocated on
// its own with `new T`. Every operation returns 0 or -1 and records why in tov_errno;
// an element that cannot be allocated fails the operation as a block would, so that
// running out of memory never ends the program.
//
// A block always has room for bit_ceil(count) slots, so the capacity follows from
// `count` alone and appending one slot at a time costs amortised O(1).
#ifndef QVR_ARRAY_H
#define QVR_ARRAY_H

#include <new>

#include "error.h"

class array {
public:
    void** items;         // the slots; null when the container has no block
    unsigned long count;  // number of slots in use

    array();
    explicit array(unsigned long n);
    virtual ~array();

    virtual int set_size(unsigned long n);
    virtual int add(unsigned long n);
    virtual int add(void* p);
    virtual int remove(unsigned long first, unsigned long n);
    virtual int insert(unsigned long at, unsigned long n);
    virtual int insert(unsigned long at, void* p);

    // Element i, or null with tov_errno 1 when i is out of range.
    void* operator[](unsigned long i) const;

    array(const array&) = delete;
    array& operator=(const array&) = delete;

protected:
    // Changes the block to hold n slots, keeping the first min(n, count).
    // On failure the container is left empty (no block, count 0) with tov_errno 2.
    int resize_block(unsigned long n);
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
    int set_size(unsigned long n) override;
    int add(unsigned long n) override;
    int remove(unsigned long first, unsigned long n) override;
    int insert(unsigned long at, unsigned long n) override;

    T* operator[](unsigned long i) const { return static_cast<T*>(array::operator[](i)); }

private:
    // Elements are made and destroyed one by one so that the order is fixed:
    // made in index order, destroyed from the top slot down.
    int construct(unsigned long from, unsigned long to);
    void destroy(unsigned long from, unsigned long to);
    // An element could not be had: the ones this call made in [from, to) go, and the
    // container is left empty, as after a failed block request.
    int construction_failed(unsigned long from, unsigned long to);
};

template <class T>
typed_array<T>::typed_array(unsigned long n) {
    if (array::add(n) == 0) construct(0, n);
}

template <class T>
typed_array<T>::~typed_array() {
    set_size(0);
}

template <class T>
int typed_array<T>::construct(unsigned long from, unsigned long to) {
    for (unsigned long i = from; i < to; i++) {
        items[i] = new (std::nothrow) T;
        if (items[i] == nullptr) return construction_failed(from, i);
    }
    return 0;
}

template <class T>
int typed_array<T>::construction_failed(unsigned long from, unsigned long to) {
    destroy(from, to);
    release_block();
    tov_errno = TOV_NOMEM;
    return -1;
}

template <class T>
void typed_array<T>::destroy(unsigned long from, unsigned long to) {
    for (unsigned long i = to; i-- > from;) {
        delete static_cast<T*>(items[i]);
        items[i] = nullptr;
    }
}

template <class T>
int typed_array<T>::set_size(unsigned long n) {
    if (n == count) return 0;
    unsigned long old = count;
    if (n < old) destroy(n, old);
    if (array::set_size(n) != 0) {
        tov_errno = TOV_NOMEM;
        return -1;
    }
    return n > old ? construct(old, n) : 0;
}

template <class T>
int typed_array<T>::add(unsigned long n) {
    unsigned long old = count;
    if (array::add(n) != 0) {
        tov_errno = TOV_NOMEM;
        return -1;
    }
    return construct(old, count);
}

template <class T>
int typed_array<T>::remove(unsigned long first, unsigned long n) {
    if (n == 0) return 0;
    if (!range_ok(first, n)) {
        tov_errno = TOV_RANGE;
        return -1;
    }
    destroy(first, first + n);
    return array::remove(first, n);
}

template <class T>
int typed_array<T>::insert(unsigned long at, unsigned long n) {
    if (array::insert(at, n) != 0) {
        tov_errno = TOV_NOMEM;
        return -1;
    }
    for (unsigned long i = at + n; i-- > at;) {
        items[i] = new (std::nothrow) T;
        if (items[i] == nullptr) return construction_failed(i + 1, at + n);
    }
    return 0;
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
