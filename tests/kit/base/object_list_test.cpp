// Reference-counted objects and lists: counts, destructors, and removal releasing items.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kit/base/tsk_list.h"
#include "kit/base/tsk_object.h"
#include "tests/kit/base/log_capture.h"

namespace {

using kitbase_test::LogCapture;

// A test object holding an int; counts destructor runs.
struct number_t {
    TSK_DECLARE_OBJECT;
    int value;
    int* extra; // allocated by the constructor, freed by the destructor (checked by ASan)
};

std::atomic<int> g_destroyed{0};

// Allocates `extra` before judging the value, so that a refused construction leaves something for
// the destructor to free. The argument is read as an int, so callers must pass exactly that.
void* number_ctor(void* self, va_list* app) {
    auto* n = static_cast<number_t*>(self);
    n->value = va_arg(*app, int);
    n->extra = new int(n->value);
    return n->value >= 0 ? self : nullptr; // negative values are refused
}

// Frees only `extra`; the object's own memory is not released here. The counter is atomic because
// the last reference may be dropped on any thread.
void* number_dtor(void* self) {
    auto* n = static_cast<number_t*>(self);
    delete n->extra;
    ++g_destroyed;
    return self;
}

// The sign of the difference gives the order. The constructor refuses negative values, so the
// subtraction cannot overflow.
int number_cmp(const void* a, const void* b) {
    return static_cast<const number_t*>(a)->value - static_cast<const number_t*>(b)->value;
}

const tsk_object_def_t number_def = {sizeof(number_t), number_ctor, number_dtor, number_cmp};

// The value travels through the variadic tail of tsk_object_new to number_ctor. Returns null for a
// negative value; otherwise the caller owns one reference.
number_t* number_create(int value) {
    return static_cast<number_t*>(tsk_object_new(&number_def, value));
}

// Predicates follow the comparator convention: 0 means a match, and anything else does not.
int pred_value(const tsk_list_item_t* item, const void* data) {
    return static_cast<const number_t*>(item->data)->value == *static_cast<const int*>(data) ? 0 : -1;
}

int pred_even(const tsk_list_item_t* item, const void*) {
    return static_cast<const number_t*>(item->data)->value % 2 == 0 ? 0 : -1;
}

// Copies the values in list order, so a test can compare content and order in one step.
std::vector<int> values(const tsk_list_t* list) {
    std::vector<int> out;
    tsk_list_foreach(item, list) out.push_back(static_cast<const number_t*>(item->data)->value);
    return out;
}

class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter is global and keeps what earlier tests added, so each test starts it from
        // zero.
        g_destroyed = 0;
        list = tsk_list_create();
        ASSERT_NE(list, nullptr);
    }
    // Also runs after a test that has released the list itself.
    void TearDown() override { TSK_OBJECT_SAFE_FREE(list); }
    // Pushes numbers at the back; returns borrowed pointers to them.
    std::vector<number_t*> push(std::initializer_list<int> numbers) {
        std::vector<number_t*> out;
        for (int v : numbers) {
            number_t* n = number_create(v);
            // Saved before the push, which takes over the reference and sets `n` to null. The
            // saved pointer holds no reference and is valid only while the list, or the test,
            // keeps the object alive.
            out.push_back(n);
            EXPECT_EQ(tsk_list_push_back_data(list, &n), 0);
            EXPECT_EQ(n, nullptr);
        }
        return out;
    }
    tsk_list_t* list = nullptr;
};

TEST(TskObject, ReferenceCountAndDestructor) {
    g_destroyed = 0;
    number_t* n = number_create(5);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->value, 5);
    EXPECT_EQ(tsk_object_get_refcount(n), 1);
    EXPECT_EQ(tsk_object_sizeof(n), sizeof(number_t));
    EXPECT_EQ(tsk_object_ref(n), n);
    EXPECT_EQ(tsk_object_get_refcount(n), 2);
    // Returns the object while references remain and null once the last is gone, so the result
    // tells the caller whether the pointer may still be used.
    EXPECT_EQ(tsk_object_unref(n), n);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(tsk_object_unref(n), nullptr);
    EXPECT_EQ(g_destroyed, 1);
}

TEST(TskObject, RefusedConstructionFreesAndReturnsNull) {
    g_destroyed = 0;
    // number_ctor returns null for -1, and the object must not reach the caller.
    EXPECT_EQ(number_create(-1), nullptr);
    EXPECT_EQ(g_destroyed, 1); // the destructor tidied up what the constructor allocated
}

TEST(TskObject, NullAndBadDefinitionsAreRefused) {
    LogCapture capture;
    EXPECT_EQ(tsk_object_new(nullptr), nullptr);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
    // A definition with a size of 1 byte is refused even though it has no constructor that could
    // reject it.
    const tsk_object_def_t too_small = {1, nullptr, nullptr, nullptr};
    EXPECT_EQ(tsk_object_new(&too_small), nullptr);
    EXPECT_EQ(tsk_object_ref(nullptr), nullptr);
    EXPECT_EQ(tsk_object_unref(nullptr), nullptr);
    EXPECT_EQ(tsk_object_get_refcount(nullptr), 0);
    tsk_object_delete(nullptr);
}

TEST(TskObject, CompareUsesTheComparatorOrIdentity) {
    number_t* a = number_create(1);
    number_t* b = number_create(1);
    number_t* c = number_create(2);
    // `a` and `b` are different objects with the value 1, so only the comparator can make them
    // equal.
    EXPECT_EQ(tsk_object_cmp(a, b), 0);
    EXPECT_LT(tsk_object_cmp(a, c), 0);
    EXPECT_GT(tsk_object_cmp(c, a), 0);
    EXPECT_NE(tsk_object_cmp(a, nullptr), 0);
    // Without a comparator an object equals only itself, even though p1 and p2 come from the same
    // definition.
    const tsk_object_def_t plain = {sizeof(number_t), nullptr, nullptr, nullptr};
    tsk_object_t* p1 = tsk_object_new(&plain);
    tsk_object_t* p2 = tsk_object_new(&plain);
    EXPECT_EQ(tsk_object_cmp(p1, p1), 0);
    EXPECT_NE(tsk_object_cmp(p1, p2), 0);
    for (tsk_object_t* o : {static_cast<tsk_object_t*>(a), static_cast<tsk_object_t*>(b),
                            static_cast<tsk_object_t*>(c), p1, p2})
        tsk_object_unref(o);
}

TEST(TskObject, ConcurrentRefAndUnrefDestroyExactlyOnce) {
    g_destroyed = 0;
    number_t* n = number_create(3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Taken before the thread starts. Taken inside it, the reference could come too late: the
        // creator's unref below might already have destroyed the object.
        tsk_object_ref(n); // each thread owns one reference and drops it at the end
        threads.emplace_back([n] {
            for (int i = 0; i < 1000; ++i) {
                tsk_object_ref(n);
                tsk_object_unref(n);
            }
            tsk_object_unref(n);
        });
    }
    // Drops the creator's reference while the threads may still be running, so the last one can go
    // on any thread.
    tsk_object_unref(n);
    for (auto& t : threads)
        t.join();
    // Read after the joins. 0 would mean a leaked reference, and more than 1 a double destruction.
    EXPECT_EQ(g_destroyed, 1);
}

// Mixing both ends checks that a push at the front moves the head and leaves the tail on 3.
TEST_F(ListTest, PushFrontAndBackKeepOrder) {
    push({2, 3});
    number_t* one = number_create(1);
    ASSERT_EQ(tsk_list_push_front_data(list, &one), 0);
    EXPECT_EQ(values(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(tsk_list_count_all(list), 3u);
    EXPECT_EQ(static_cast<number_t*>(TSK_LIST_FIRST_DATA(list))->value, 1);
    EXPECT_EQ(static_cast<number_t*>(TSK_LIST_LAST_DATA(list))->value, 3);
}

TEST_F(ListTest, AscendingAndDescendingInsertion) {
    // The value 1 comes twice, and both must stay: sorted insertion does not drop equals.
    for (int v : {5, 1, 4, 1, 3}) {
        number_t* n = number_create(v);
        ASSERT_EQ(tsk_list_push_ascending_data(list, &n), 0);
    }
    EXPECT_EQ(values(list), (std::vector<int>{1, 1, 3, 4, 5}));
    tsk_list_t* desc = tsk_list_create();
    for (int v : {2, 9, 4}) {
        number_t* n = number_create(v);
        ASSERT_EQ(tsk_list_push_descending_data(desc, &n), 0);
    }
    EXPECT_EQ(values(desc), (std::vector<int>{9, 4, 2}));
    TSK_OBJECT_SAFE_FREE(desc);
}

TEST_F(ListTest, FindByPredicateAndIndex) {
    // The even numbers 2, 4 and 6 sit at positions 1, 3 and 4. Index 2 among the matches is
    // therefore numbers[4], and index 3 runs past the last match.
    std::vector<number_t*> numbers = push({1, 2, 3, 4, 6});
    int three = 3, seven = 7;
    EXPECT_EQ(tsk_list_find_object_by_pred(list, pred_value, &three), numbers[2]);
    EXPECT_EQ(tsk_list_find_object_by_pred(list, pred_value, &seven), nullptr);
    EXPECT_EQ(tsk_list_find_index_by_pred(list, pred_value, &three), 2);
    EXPECT_EQ(tsk_list_find_index_by_pred(list, pred_value, &seven), -1);
    EXPECT_EQ(tsk_list_find_item_by_pred(list, pred_value, &three)->data, numbers[2]);
    // The i-th even number, and the i-th element without a predicate.
    EXPECT_EQ(tsk_list_find_object_by_pred_at_index(list, pred_even, nullptr, 0), numbers[1]);
    EXPECT_EQ(tsk_list_find_object_by_pred_at_index(list, pred_even, nullptr, 2), numbers[4]);
    EXPECT_EQ(tsk_list_find_object_by_pred_at_index(list, pred_even, nullptr, 3), nullptr);
    EXPECT_EQ(tsk_list_find_object_by_pred_at_index(list, nullptr, nullptr, 4), numbers[4]);
    EXPECT_EQ(tsk_list_count(list, pred_even, nullptr), 3u);
    // By data: identity or comparator.
    number_t* probe = number_create(4);
    // The probe is a separate object with the value 4, so it is found through the comparator. The
    // result is the list's own object, not the probe.
    EXPECT_EQ(tsk_list_find_object_by_data(list, probe), numbers[3]);
    TSK_OBJECT_SAFE_FREE(probe);
}

TEST_F(ListTest, RemoveByDataReleasesItemAndData) {
    std::vector<number_t*> numbers = push({1, 2, 3});
    // The extra reference keeps the object alive after its removal, so its count can be read and
    // it can be passed in a second time.
    number_t* kept = static_cast<number_t*>(tsk_object_ref(numbers[1]));
    EXPECT_EQ(tsk_object_get_refcount(kept), 2);
    EXPECT_EQ(tsk_list_remove_item_by_data(list, kept), 0);
    EXPECT_EQ(tsk_object_get_refcount(kept), 1); // the list's reference went with the item
    EXPECT_EQ(values(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(tsk_list_remove_item_by_data(list, kept), -1); // no longer there
    TSK_OBJECT_SAFE_FREE(kept);
    EXPECT_EQ(g_destroyed, 1);
    // Removing the only owner destroys the data; head and tail stay consistent.
    EXPECT_EQ(tsk_list_remove_item_by_data(list, numbers[2]), 0);
    // One run was for `kept`, the other for the number 3, which only the list owned. numbers[2]
    // must not be used from here on.
    EXPECT_EQ(g_destroyed, 2);
    // The item just removed was the tail, so this push goes wrong if the tail was not moved back
    // to 1.
    number_t* four = number_create(4);
    ASSERT_EQ(tsk_list_push_back_data(list, &four), 0);
    EXPECT_EQ(values(list), (std::vector<int>{1, 4}));
}

TEST_F(ListTest, RemoveByDataPrefersIdentityOverAnEqualNeighbour) {
    std::vector<number_t*> numbers = push({7, 7});
    // Both values are 7, so a search by comparator alone would take numbers[0]. The pointer check
    // below shows that the exact object went.
    EXPECT_EQ(tsk_list_remove_item_by_data(list, numbers[1]), 0);
    ASSERT_EQ(tsk_list_count_all(list), 1u);
    EXPECT_EQ(TSK_LIST_FIRST_DATA(list), numbers[0]);
}

TEST_F(ListTest, RemoveByPredicatePopAndClear) {
    push({1, 2, 3, 4});
    int one = 1;
    EXPECT_EQ(tsk_list_remove_item_by_pred(list, pred_value, &one), 0);
    EXPECT_EQ(tsk_list_remove_item_by_pred(list, pred_value, &one), -1);
    EXPECT_EQ(g_destroyed, 1);
    tsk_list_item_t* first = tsk_list_pop_first_item(list);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<number_t*>(first->data)->value, 2);
    // The popped item is cut from the chain; otherwise it would still lead to items the list owns.
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(g_destroyed, 1); // the caller owns the popped item
    TSK_OBJECT_SAFE_FREE(first);
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(tsk_list_clear_items(list), 0);
    // 1 went by predicate, 2 with the popped item, and 3 and 4 with the clearing: four in all.
    EXPECT_EQ(g_destroyed, 4);
    EXPECT_TRUE(TSK_LIST_IS_EMPTY(list));
    EXPECT_EQ(tsk_list_pop_first_item(list), nullptr);
    // The list is usable after clearing.
    push({9});
    EXPECT_EQ(values(list), (std::vector<int>{9}));
}

// Nothing but the list holds these numbers, so all three destructors must run with it.
TEST_F(ListTest, ReleasingTheListReleasesEveryItem) {
    push({1, 2, 3});
    TSK_OBJECT_SAFE_FREE(list);
    EXPECT_EQ(g_destroyed, 3);
}

TEST_F(ListTest, PushListSharesTheData) {
    std::vector<number_t*> numbers = push({1, 2});
    tsk_list_t* copy = tsk_list_create();
    number_t* zero = number_create(0);
    tsk_list_push_back_data(copy, &zero);
    // Each number is shared, not cloned: its count rises to 2 and falls back to 1 when the copy
    // goes. The source list keeps its items.
    ASSERT_EQ(tsk_list_push_list(copy, list, tsk_true), 0);
    EXPECT_EQ(values(copy), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(tsk_object_get_refcount(numbers[0]), 2);
    TSK_OBJECT_SAFE_FREE(copy);
    EXPECT_EQ(tsk_object_get_refcount(numbers[0]), 1);
}

TEST_F(ListTest, PushListOntoItselfCopiesItOnce) {
    push({1, 2});
    // Each pass doubles the list, from 2 to 4 at the back and then to 8 at the front. A walk that
    // followed the items it was adding would not end.
    for (tsk_bool_t back : {tsk_true, tsk_false}) {
        ASSERT_EQ(tsk_list_push_list(list, list, back), 0);
    }
    EXPECT_EQ(values(list), (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2}));
}

TEST_F(ListTest, BadInputIsRefused) {
    LogCapture capture;
    // The pushes take the address of a pointer. Here the address is valid but the pointer in it is
    // null, which is refused too.
    number_t* none = nullptr;
    EXPECT_EQ(tsk_list_push_back_data(list, &none), -1);
    EXPECT_EQ(tsk_list_push_back_data(nullptr, &none), -1);
    EXPECT_EQ(tsk_list_push_data(list, nullptr, tsk_true), -1);
    EXPECT_EQ(tsk_list_push_item(list, nullptr, tsk_true), -1);
    EXPECT_EQ(tsk_list_push_ascending_data(nullptr, nullptr), -1);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
    // Searches report bad input like a miss: null for an object, -1 for an index. A missing
    // predicate matches nothing here, unlike in the search by index, where it matches every item.
    EXPECT_EQ(tsk_list_find_object_by_pred(list, nullptr, nullptr), nullptr);
    EXPECT_EQ(tsk_list_find_object_by_pred(nullptr, pred_even, nullptr), nullptr);
    EXPECT_EQ(tsk_list_find_object_by_pred_at_index(nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(tsk_list_find_index_by_pred(nullptr, pred_even, nullptr), -1);
    EXPECT_EQ(tsk_list_remove_item_by_data(list, nullptr), -1);
    EXPECT_EQ(tsk_list_remove_item_by_data(nullptr, list), -1);
    EXPECT_EQ(tsk_list_remove_item_by_pred(list, nullptr, nullptr), -1);
    EXPECT_EQ(tsk_list_remove_item(list, nullptr), -1);
    EXPECT_EQ(tsk_list_clear_items(nullptr), -1);
    EXPECT_EQ(tsk_list_lock(nullptr), -1);
    EXPECT_EQ(tsk_list_unlock(nullptr), -1);
    EXPECT_EQ(tsk_list_count(nullptr, nullptr, nullptr), 0u);
    int n = 0;
    // The loop must accept a null list and run its body, the increment, zero times.
    tsk_list_foreach(item, static_cast<tsk_list_t*>(nullptr))++ n;
    EXPECT_EQ(n, 0);
}

TEST_F(ListTest, LockIsRecursiveAndGuardsConcurrentPushes) {
    // Held across the push below. A lock that was not recursive would block there for good.
    ASSERT_EQ(tsk_list_lock(list), 0);
    push({1}); // pushing takes the lock again on the same thread
    ASSERT_EQ(tsk_list_unlock(list), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 250; ++i) {
                // Each thread has its own range, t * 1000 to t * 1000 + 249, so a removal by value
                // hits only what the same thread has just pushed.
                number_t* n = number_create(t * 1000 + i);
                // The last argument alternates between front and back, so the threads compete for
                // both ends of the list.
                tsk_list_push_data(list, reinterpret_cast<void**>(&n), i % 2);
                if (i % 5 == 0) {
                    int value = t * 1000 + i;
                    tsk_list_remove_item_by_pred(list, pred_value, &value);
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Each thread pushes 250 and removes the 50 whose index divides by 5, leaving 200. With the 1
    // pushed at the start that makes 801.
    EXPECT_EQ(tsk_list_count_all(list), 1u + 4 * 200);
}

} // namespace
