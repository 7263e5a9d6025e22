// Linked lists of objects with their own recursive lock. A list holds one reference to each data
// object; removing an item releases the item and that reference.
#pragma once

#include "kit/base/tsk_mutex.h"
#include "kit/base/tsk_object.h"

typedef struct tsk_list_item_s {
    TSK_DECLARE_OBJECT;
    void* data; // a tsk_object_t (owned reference)
    struct tsk_list_item_s* next;
} tsk_list_item_t;

typedef struct tsk_list_s {
    TSK_DECLARE_OBJECT;
    tsk_list_item_t* head;
    tsk_list_item_t* tail;
    tsk_mutex_handle_t* mutex; // recursive; taken by tsk_list_lock
} tsk_list_t;

typedef tsk_list_t tsk_list_L_t;

// 0 when `item` matches `data`.
typedef int (*tsk_list_func_predicate)(const tsk_list_item_t* item, const void* data);

extern const tsk_object_def_t* tsk_list_def_t;
extern const tsk_object_def_t* tsk_list_item_def_t;

tsk_list_t* tsk_list_create();
tsk_list_item_t* tsk_list_item_create();

int tsk_list_lock(tsk_list_t* list);
int tsk_list_unlock(tsk_list_t* list);

// Takes the caller's reference to *data and sets *data to null. 0 or -1.
int tsk_list_push_data(tsk_list_t* list, void** data, tsk_bool_t back);
#define tsk_list_push_back_data(list, data) tsk_list_push_data((list), (void**)(data), tsk_true)
#define tsk_list_push_front_data(list, data) tsk_list_push_data((list), (void**)(data), tsk_false)
// Takes the caller's reference to *item and sets *item to null.
int tsk_list_push_item(tsk_list_t* list, tsk_list_item_t** item, tsk_bool_t back);
#define tsk_list_push_back_item(list, item) tsk_list_push_item((list), (item), tsk_true)
#define tsk_list_push_front_item(list, item) tsk_list_push_item((list), (item), tsk_false)
// Inserts before the first element the data's comparator orders after it (stable for equal ones).
int tsk_list_push_ascending_data(tsk_list_t* list, void** data);
int tsk_list_push_descending_data(tsk_list_t* list, void** data);
// Appends a new reference to every data of `src`.
int tsk_list_push_list(tsk_list_t* dest, const tsk_list_t* src, tsk_bool_t back);

// Typed forms, so that callers can pass their own object pointers.
template <typename T> inline int tsk_list_push_data(tsk_list_t* list, T** data, tsk_bool_t back) {
    return tsk_list_push_data(list, reinterpret_cast<void**>(data), back);
}
template <typename T> inline int tsk_list_push_ascending_data(tsk_list_t* list, T** data) {
    return tsk_list_push_ascending_data(list, reinterpret_cast<void**>(data));
}
template <typename T> inline int tsk_list_push_descending_data(tsk_list_t* list, T** data) {
    return tsk_list_push_descending_data(list, reinterpret_cast<void**>(data));
}

// Finders return borrowed pointers (no new reference), null when nothing matches.
const tsk_list_item_t* tsk_list_find_item_by_pred(const tsk_list_t* list, tsk_list_func_predicate pred,
                                                  const void* data);
const tsk_list_item_t* tsk_list_find_item_by_data(const tsk_list_t* list, const tsk_object_t* data);
const tsk_object_t* tsk_list_find_object_by_pred(const tsk_list_t* list, tsk_list_func_predicate pred,
                                                 const void* data);
// The index-th match (0-based) of pred; pred null: the element at `index`.
const tsk_object_t* tsk_list_find_object_by_pred_at_index(const tsk_list_t* list,
                                                          tsk_list_func_predicate pred, const void* data,
                                                          tsk_size_t index);
// The element equal to `data` by pointer or by comparator.
const tsk_object_t* tsk_list_find_object_by_data(const tsk_list_t* list, const tsk_object_t* data);
// Index of the first match, -1 when none.
int tsk_list_find_index_by_pred(const tsk_list_t* list, tsk_list_func_predicate pred, const void* data);

// Remove the first matching item and release it (and its data reference). 0 when removed, -1 otherwise.
int tsk_list_remove_item(tsk_list_t* list, tsk_list_item_t* item);
int tsk_list_remove_item_by_data(tsk_list_t* list, const tsk_object_t* data);
int tsk_list_remove_item_by_pred(tsk_list_t* list, tsk_list_func_predicate pred, const void* data);
// Unlinks and returns the first item (the caller owns it), null when empty.
tsk_list_item_t* tsk_list_pop_first_item(tsk_list_t* list);
// Unlinks the first match and returns it without releasing (the caller owns it).
tsk_list_item_t* tsk_list_pop_item_by_data(tsk_list_t* list, const tsk_object_t* data);
tsk_list_item_t* tsk_list_pop_item_by_pred(tsk_list_t* list, tsk_list_func_predicate pred, const void* data);
// Removes and releases all items.
int tsk_list_clear_items(tsk_list_t* list);
// Number of items matching pred (pred null: all).
tsk_size_t tsk_list_count(const tsk_list_t* list, tsk_list_func_predicate pred, const void* data);
#define tsk_list_count_all(list) tsk_list_count((list), nullptr, nullptr)

#define TSK_LIST_IS_EMPTY(list) (!(list) || !(list)->head)
#define TSK_LIST_FIRST_DATA(list) (((list) && (list)->head) ? (list)->head->data : nullptr)
#define TSK_LIST_LAST_DATA(list) (((list) && (list)->tail) ? (list)->tail->data : nullptr)

// for (tsk_list_item_t* item = ...; item; item = item->next) over a (possibly null) list.
#define tsk_list_foreach(item, list)                                                                         \
    for (tsk_list_item_t* item = (list) ? (list)->head : nullptr; item; item = item->next)
