// The pointer containers: one table of operations on the base and on a typed
// container, the out-of-memory paths, and that a typed container destroys every
// element it owns exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "core/array.h"

namespace {

// An element that knows its serial number and records its construction and
// destruction, so that a typed container's bookkeeping can be watched.
struct counted {
    // Ids run from 0 without gaps after a reset, so this is also the number of elements made,
    // which the tests compare with the number destroyed.
    static int next_id;
    static std::vector<int> destroyed;     // ids in order of destruction
    static std::map<int, int> destroy_count;
    int id;
    counted() : id(next_id++) {}
    // The map creates an entry at 0 the first time an id is destroyed. An element never destroyed
    // therefore has no entry here, and one destroyed twice shows a count of 2.
    ~counted() {
        destroyed.push_back(id);
        destroy_count[id]++;
    }
    // The records are static and outlive a test, so this has to run before a test makes its first
    // element; otherwise ids and counts carry over from the test before.
    static void reset() {
        next_id = 0;
        destroyed.clear();
        destroy_count.clear();
    }
};
int counted::next_id = 0;
std::vector<int> counted::destroyed;
std::map<int, int> counted::destroy_count;

using counted_array = typed_array<counted>;

// Pointers the base container can hold; element i is the value i.
int pool[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
const int extra = 9;  // what add(p) and insert(at, p) store in the base container

// No value in pool is negative, so this cannot be mistaken for a real one.
const int any = -1;  // a slot with no defined value

enum op_kind { SET_SIZE, ADD_N, ADD_P, REMOVE, INSERT_N, INSERT_P };

struct container_case {
    const char* name;
    bool typed;
    // At most 10 for the base container, which is filled from pool.
    unsigned long start;  // slots before the operation
    op_kind op;
    // SET_SIZE reads a as the new size and ADD_N as a count. REMOVE and INSERT_N read a as the
    // first slot and b as a count, INSERT_P reads only a, as the slot, and ADD_P reads neither.
    unsigned long a, b;
    array_result result;
    std::vector<int> contents;   // element ids (typed) or pool values (base) after the operation
    std::vector<int> destroyed;  // typed only: ids destroyed by the operation, in order
};

// GoogleTest finds this overload by argument lookup and shows the case's name in a failure instead
// of the bytes of the struct.
void PrintTo(const container_case& c, std::ostream* os) { *os << c.name; }

// Runs a case's one operation and hands back its result code. The container comes in as an array&,
// so the typed cases also check that a call through the base reference makes and destroys
// elements. The argument's type picks the overload: an unsigned long is a count, a void* is an
// element.
array_result apply(array& a, const container_case& c, void* p) {
    switch (c.op) {
        case SET_SIZE: return a.set_size(c.a);
        case ADD_N: return a.add(c.a);
        case ADD_P: return a.add(p);
        case REMOVE: return a.remove(c.a, c.b);
        case INSERT_N: return a.insert(c.a, c.b);
        case INSERT_P: return a.insert(c.a, p);
    }
    return (array_result)99;
}

// Slots opened by add(n) or insert(at, n) in the base container hold no known pointer, so only a
// pointer into pool is followed and the rest are reported as any. After base_insert_two the list
// reads 0, two unchecked slots, 1, 2.
std::vector<int> base_contents(const array& a) {
    std::vector<int> v;
    for (unsigned long i = 0; i < a.count; i++) {
        int* p = static_cast<int*>(a.items[i]);
        v.push_back(p >= pool && p < pool + 10 ? *p : any);
    }
    return v;
}

std::vector<int> typed_contents(const counted_array& a) {
    std::vector<int> v;
    for (unsigned long i = 0; i < a.count; i++) v.push_back(static_cast<counted*>(a.items[i])->id);
    return v;
}

// The size check comes first because the loop indexes got by the length of want. A failed ASSERT
// leaves only this function, so the calling test carries on with its later checks.
void expect_contents(const std::vector<int>& got, const std::vector<int>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        if (want[i] != any) {
            EXPECT_EQ(got[i], want[i]) << "slot " << i;
        }
    }
}

class ContainerOps : public ::testing::TestWithParam<container_case> {};

TEST_P(ContainerOps, ResultCodeAndSlots) {
    const container_case& c = GetParam();
    counted::reset();
    if (!c.typed) {
        array a;
        // Slot i receives the address of the value i, so the expected contents can be written as
        // plain numbers.
        for (unsigned long i = 0; i < c.start; i++) ASSERT_EQ(a.add(&pool[i]), 0);
        EXPECT_EQ(apply(a, c, &pool[extra]), c.result);
        expect_contents(base_contents(a), c.contents);
        EXPECT_EQ(a.count == 0, a.items == nullptr) << "an empty container keeps no block";
        return;
    }
    {
        // The container lives in a block of its own so that its destructor has run before the
        // counts below are read.
        counted_array a(c.start);
        ASSERT_EQ(a.count, c.start);
        // Made after the constructor's elements, so its id equals c.start: typed_insert_pointer
        // starts with 0 1 2, puts 3 at slot 1 and expects 0 3 1 2.
        counted* p = (c.op == ADD_P || c.op == INSERT_P) ? new counted : nullptr;
        EXPECT_EQ(apply(a, c, p), c.result);
        // In typed_insert_two the new elements 3 and 4 end as 0 4 3 1 2: the one made later stands
        // before the one made earlier.
        expect_contents(typed_contents(a), c.contents);
        EXPECT_EQ(a.count == 0, a.items == nullptr) << "an empty container keeps no block";
        // Read while the container is alive and before p is deleted, so the list holds only what
        // the operation itself destroyed. The expected order runs from the highest slot down:
        // removing slots 1 and 2 gives 2, 1.
        EXPECT_EQ(counted::destroyed, c.destroyed);
        if (p != nullptr && c.result != ARRAY_OK) delete p;  // a refused pointer stays the caller's
    }
    // Leaving the scope destroyed the rest: every element made is gone exactly once.
    EXPECT_EQ((int)counted::destroy_count.size(), counted::next_id);
    for (const auto& d : counted::destroy_count) EXPECT_EQ(d.second, 1) << "element " << d.first;
}

// Typed containers number their elements in construction order, starting at 0 for
// the elements of the constructor; the pointer of add(p)/insert(at, p) is made next.
INSTANTIATE_TEST_SUITE_P(Table, ContainerOps, ::testing::Values(
    container_case{"base_remove_all", false, 3, REMOVE, 0, 3, ARRAY_OK, {}, {}},
    container_case{"base_remove_middle", false, 3, REMOVE, 1, 1, ARRAY_OK, {0, 2}, {}},
    container_case{"base_remove_past_end", false, 3, REMOVE, 2, 2, ARRAY_RANGE, {0, 1, 2}, {}},
    container_case{"base_remove_first_past_end", false, 3, REMOVE, 3, 1, ARRAY_RANGE, {0, 1, 2}, {}},
    container_case{"base_remove_none_from_empty", false, 0, REMOVE, 0, 0, ARRAY_OK, {}, {}},
    container_case{"base_remove_from_empty", false, 0, REMOVE, 0, 1, ARRAY_RANGE, {}, {}},
    container_case{"base_insert_at_end", false, 3, INSERT_N, 3, 1, ARRAY_RANGE, {0, 1, 2}, {}},
    container_case{"base_insert_into_empty", false, 0, INSERT_N, 0, 1, ARRAY_RANGE, {}, {}},
    container_case{"base_insert_two", false, 3, INSERT_N, 1, 2, ARRAY_OK, {0, any, any, 1, 2}, {}},
    container_case{"base_insert_none", false, 3, INSERT_N, 5, 0, ARRAY_OK, {0, 1, 2}, {}},
    container_case{"base_insert_pointer", false, 3, INSERT_P, 0, 0, ARRAY_OK, {9, 0, 1, 2}, {}},
    container_case{"base_insert_pointer_at_end", false, 3, INSERT_P, 3, 0, ARRAY_RANGE, {0, 1, 2}, {}},
    container_case{"base_add_pointer", false, 3, ADD_P, 0, 0, ARRAY_OK, {0, 1, 2, 9}, {}},
    container_case{"base_add_pointer_to_empty", false, 0, ADD_P, 0, 0, ARRAY_OK, {9}, {}},
    container_case{"base_add_two", false, 3, ADD_N, 2, 0, ARRAY_OK, {0, 1, 2, any, any}, {}},
    container_case{"base_add_none", false, 3, ADD_N, 0, 0, ARRAY_OK, {0, 1, 2}, {}},
    container_case{"base_shrink", false, 3, SET_SIZE, 1, 0, ARRAY_OK, {0}, {}},
    container_case{"base_grow", false, 3, SET_SIZE, 5, 0, ARRAY_OK, {0, 1, 2, any, any}, {}},
    container_case{"base_same_size", false, 3, SET_SIZE, 3, 0, ARRAY_OK, {0, 1, 2}, {}},
    container_case{"base_size_zero", false, 3, SET_SIZE, 0, 0, ARRAY_OK, {}, {}},
    container_case{"typed_remove_all", true, 3, REMOVE, 0, 3, ARRAY_OK, {}, {2, 1, 0}},
    container_case{"typed_remove_run", true, 4, REMOVE, 1, 2, ARRAY_OK, {0, 3}, {2, 1}},
    container_case{"typed_remove_past_end", true, 3, REMOVE, 2, 2, ARRAY_RANGE, {0, 1, 2}, {}},
    container_case{"typed_remove_from_empty", true, 0, REMOVE, 0, 1, ARRAY_RANGE, {}, {}},
    container_case{"typed_insert_at_end", true, 3, INSERT_N, 3, 1, ARRAY_NO_MEMORY, {0, 1, 2}, {}},
    container_case{"typed_insert_two", true, 3, INSERT_N, 1, 2, ARRAY_OK, {0, 4, 3, 1, 2}, {}},
    container_case{"typed_insert_pointer", true, 3, INSERT_P, 1, 0, ARRAY_OK, {0, 3, 1, 2}, {}},
    container_case{"typed_insert_pointer_at_end", true, 3, INSERT_P, 3, 0, ARRAY_RANGE, {0, 1, 2}, {}},
    container_case{"typed_add_pointer", true, 3, ADD_P, 0, 0, ARRAY_OK, {0, 1, 2, 3}, {}},
    container_case{"typed_add_two", true, 3, ADD_N, 2, 0, ARRAY_OK, {0, 1, 2, 3, 4}, {}},
    container_case{"typed_add_to_empty", true, 0, ADD_N, 2, 0, ARRAY_OK, {0, 1}, {}},
    container_case{"typed_shrink", true, 3, SET_SIZE, 1, 0, ARRAY_OK, {0}, {2, 1}},
    container_case{"typed_grow", true, 3, SET_SIZE, 5, 0, ARRAY_OK, {0, 1, 2, 3, 4}, {}},
    container_case{"typed_same_size", true, 3, SET_SIZE, 3, 0, ARRAY_OK, {0, 1, 2}, {}},
    container_case{"typed_size_zero", true, 3, SET_SIZE, 0, 0, ARRAY_OK, {}, {2, 1, 0}}),
    [](const ::testing::TestParamInfo<container_case>& info) { return std::string(info.param.name); });

// Index 0 of an empty container and index count of a filled one are the nearest misses; both must
// give null rather than read a slot.
TEST(Container, AccessorTestsTheIndex) {
    array a;
    EXPECT_EQ(a[0], nullptr);
    a.add(&pool[4]);
    a.add(&pool[5]);
    EXPECT_EQ(a[1], &pool[5]);
    EXPECT_EQ(a[2], nullptr);

    counted::reset();
    counted_array t(2);
    EXPECT_EQ(t[1]->id, 1);
    EXPECT_EQ(t[2], nullptr);
}

// Removing the last element drops the block, so the next add has to request a new one instead of
// writing through the old pointer.
TEST(Container, EmptiedContainerStartsAFreshBlock) {
    array a;
    a.add(&pool[1]);
    a.add(&pool[2]);
    ASSERT_EQ(a.remove(0, 2), 0);
    EXPECT_EQ(a.items, nullptr);
    ASSERT_EQ(a.add(&pool[3]), 0);
    ASSERT_NE(a.items, nullptr);
    EXPECT_EQ(a[0], &pool[3]);
    EXPECT_EQ(a.count, 1u);
}

TEST(Container, GrowsOneByOneKeepingEverySlot) {
    array a;
    // Each round restarts i at 0, but 1000 is a multiple of 10, so slot i holds pool[i % 10]
    // across all 3000 slots.
    for (int round = 0; round < 3; round++)
        for (unsigned long i = 0; i < 1000; i++) ASSERT_EQ(a.add(&pool[i % 10]), 0);
    ASSERT_EQ(a.count, 3000u);
    for (unsigned long i = 0; i < a.count; i++) ASSERT_EQ(a.items[i], &pool[i % 10]) << i;
    // Slots 0 to 9 stay and 2990 to 2999 move down to 10 to 19. The gap of 2980 is a multiple of
    // 10, so the same pattern must still hold.
    ASSERT_EQ(a.remove(10, 2980), 0);
    ASSERT_EQ(a.count, 20u);
    for (unsigned long i = 0; i < a.count; i++) ASSERT_EQ(a.items[i], &pool[i % 10]) << i;
}

TEST(Container, ScalarFamilyMakesAndReleasesElements) {
    double_array d(3);
    *d[2] = 2.5;
    // The new element at the front moves the 2.5 from slot 2 to slot 3; removing two of the four
    // then leaves two.
    ASSERT_EQ(d.insert(0, 1UL), 0);
    EXPECT_EQ(*d[3], 2.5);
    ASSERT_EQ(d.remove(0, 2), 0);
    EXPECT_EQ(d.count, 2u);
    char_array c(1);
    unsigned_char_array uc(1);
    int_array i(1);
    unsigned_int_array ui(1);
    long_array l(1);
    unsigned_long_array ul(1);
    float_array f(1);
    EXPECT_EQ(c.count + uc.count + i.count + ui.count + l.count + ul.count + f.count, 7u);
}

// Out of memory: the next block request fails. The container is left empty and
// says it had no memory. The elements a typed container held are not reachable through it any more,
// so the test keeps its own list of them to release.
struct oom_case {
    const char* name;
    bool typed;
    op_kind op;
    unsigned long a, b;
};

void PrintTo(const oom_case& c, std::ostream* os) { *os << c.name; }

class ContainerOutOfMemory : public ::testing::TestWithParam<oom_case> {
protected:
    // Runs even when an ASSERT ends the test early, so a failure still pending cannot strike the
    // next test.
    void TearDown() override { array_fail_block_request(0); }
};

TEST_P(ContainerOutOfMemory, LeavesEmptyAndSaysSo) {
    const oom_case& c = GetParam();
    // Wraps the case so that apply() can be reused; it reads only op, a and b, and the other
    // values are fillers.
    container_case op{c.name, c.typed, 3, c.op, c.a, c.b, ARRAY_OK, {}, {}};
    counted::reset();
    array base;
    counted_array typed(3);
    for (unsigned long i = 0; i < 3; i++) base.add(&pool[i]);
    // Taken before the operation, because afterwards the container no longer leads to these
    // elements.
    std::map<int, counted*> owned;
    for (unsigned long i = 0; i < typed.count; i++) owned[typed[i]->id] = typed[i];
    // Both arms are array lvalues, so this refers to one of the two containers and copies nothing.
    array& a = c.typed ? static_cast<array&>(typed) : base;

    // Set only after both containers are filled, since their own block requests would otherwise
    // use up the failure.
    array_fail_block_request(1);
    EXPECT_EQ(apply(a, op, &pool[extra]), ARRAY_NO_MEMORY);
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.items, nullptr);
    if (c.typed) {
        // An element the operation destroyed before its request failed already has a count, and
        // deleting it again would destroy it twice.
        for (const auto& o : owned)
            if (counted::destroy_count[o.first] == 0) delete o.second;
    }

    // The failure was a one-off: the emptied container works again.
    ASSERT_EQ(a.add(1UL), ARRAY_OK);
    EXPECT_EQ(a.count, 1u);
}

// Each row must make a container of three elements ask for a block. The removing rows therefore
// take one element and leave two, as an emptied container keeps no block.
INSTANTIATE_TEST_SUITE_P(Table, ContainerOutOfMemory, ::testing::Values(
    oom_case{"base_set_size", false, SET_SIZE, 5, 0},
    oom_case{"base_add", false, ADD_N, 2, 0},
    oom_case{"base_add_pointer", false, ADD_P, 0, 0},
    oom_case{"base_shrinking_remove", false, REMOVE, 1, 1},
    oom_case{"base_insert", false, INSERT_N, 1, 1},
    oom_case{"base_insert_pointer", false, INSERT_P, 1, 0},
    oom_case{"typed_set_size", true, SET_SIZE, 5, 0},
    oom_case{"typed_add", true, ADD_N, 2, 0},
    oom_case{"typed_add_pointer", true, ADD_P, 0, 0},
    oom_case{"typed_shrinking_remove", true, REMOVE, 1, 1},
    oom_case{"typed_insert", true, INSERT_N, 1, 1}),
    [](const ::testing::TestParamInfo<oom_case>& info) { return std::string(info.param.name); });

// A constructor returns no result code, so count and items are what tell the caller that it
// failed. The id counter still at 0 shows that the block is requested before any element is made.
TEST(Container, ConstructorThatCannotGetABlockIsEmpty) {
    counted::reset();
    array_fail_block_request(1);
    counted_array t(4);
    // This test has no fixture to clear the setting, so it does so itself before the checks.
    array_fail_block_request(0);
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(t.items, nullptr);
    EXPECT_EQ(counted::next_id, 0) << "no element without a slot";
}

}  // namespace
