/*
 * Implements a singly linked list whose items each own one reference to their data; lists and
 * items are themselves reference-counted objects. The public functions check their arguments and
 * take the list's mutex through ListLock, while the small helpers link_after, unlink and
 * pop_first_match expect it to be held already. Pushing moves the caller's reference into the list
 * and nulls the caller's pointer, popping hands the item back to the caller. Removing and clearing
 * detach items under the lock and release them after it.
 */
#include "kit/base/tsk_list.h"

#include "kit/base/tsk_debug.h"

namespace {

void* list_item_ctor(void* self, va_list*) {
    return self;
}

// Releasing an item is what releases its data. The next pointer is not followed, so whoever drops
// a chain must walk it.
void* list_item_dtor(void* self) {
    auto* item = static_cast<tsk_list_item_t*>(self);
    TSK_OBJECT_SAFE_FREE(item->data);
    return self;
}

// Items compare as their data does.
int list_item_cmp(const void* o1, const void* o2) {
    const auto* i1 = static_cast<const tsk_list_item_t*>(o1);
    const auto* i2 = static_cast<const tsk_list_item_t*>(o2);
    return tsk_object_cmp(i1->data, i2->data);
}

// Sets only the mutex: the list counts as empty because head and tail are expected to be null in a
// new object. Null is returned when there is no mutex, since the list could not be locked.
void* list_ctor(void* self, va_list*) {
    auto* list = static_cast<tsk_list_t*>(self);
    list->mutex = tsk_mutex_create();
    return list->mutex ? self : nullptr;
}

void* list_dtor(void* self) {
    auto* list = static_cast<tsk_list_t*>(self);
    // Clearing locks the list, so it has to come before the mutex is destroyed.
    tsk_list_clear_items(list);
    tsk_mutex_destroy(&list->mutex);
    return self;
}

const tsk_object_def_t list_item_def = {sizeof(tsk_list_item_t), list_item_ctor, list_item_dtor,
                                        list_item_cmp};
const tsk_object_def_t list_def = {sizeof(tsk_list_t), list_ctor, list_dtor, nullptr};

// Locks a list for the scope (no-op on null).
class ListLock {
public:
    // The const_cast lets the read-only searches lock too: locking changes the mutex, not the
    // list's contents.
    explicit ListLock(const tsk_list_t* list) : list_(const_cast<tsk_list_t*>(list)) {
        if (list_) tsk_mutex_lock(list_->mutex);
    }
    ~ListLock() {
        if (list_) tsk_mutex_unlock(list_->mutex);
    }
    // A copy would unlock the same mutex a second time.
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    tsk_list_t* list_;
};

// Links item after prev (prev null: at the head).
void link_after(tsk_list_t* list, tsk_list_item_t* prev, tsk_list_item_t* item) {
    if (!prev) {
        item->next = list->head;
        list->head = item;
    } else {
        item->next = prev->next;
        prev->next = item;
    }
    // An item with nothing after it is the last one. This also covers an empty list, where head
    // and tail both become the new item.
    if (!item->next) list->tail = item;
}

// prev must be the item directly before, or null when item is the head; the list has no back links
// to check it by.
void unlink(tsk_list_t* list, tsk_list_item_t* prev, tsk_list_item_t* item) {
    if (prev) {
        prev->next = item->next;
    } else {
        list->head = item->next;
    }
    // When the only item goes, prev is null, so head and tail both end up null.
    if (list->tail == item) list->tail = prev;
    // A detached item must not keep pointing into the list it left.
    item->next = nullptr;
}

// Moves the reference from *data into a new item. If no item can be made, *data is left as it was
// and the caller still owns it.
tsk_list_item_t* item_from_data(void** data) {
    tsk_list_item_t* item = tsk_list_item_create();
    if (!item) return nullptr;
    item->data = *data;
    *data = nullptr;
    return item;
}

// Expects a list already sorted in the same direction and inserts before the first item that must
// come later. Equal items are walked past, so they keep their order of arrival: pushing 20 in
// ascending order into 10, 20, 30 stops at 30 and lands after the older 20.
int push_sorted(tsk_list_t* list, void** data, bool ascending) {
    if (!list || !data || !*data) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_list_item_t* item = item_from_data(data);
    if (!item) return -1;
    ListLock lock(list);
    tsk_list_item_t* prev = nullptr;
    for (tsk_list_item_t* cur = list->head; cur; prev = cur, cur = cur->next) {
        int cmp = tsk_object_cmp(item->data, cur->data);
        if (ascending ? cmp < 0 : cmp > 0) break;
    }
    link_after(list, prev, item);
    return 0;
}

// Needs the list locked by the caller. The returned item is no longer linked, and the reference
// the list held on it passes to the caller.
template <typename Match> tsk_list_item_t* pop_first_match(tsk_list_t* list, Match match) {
    tsk_list_item_t* prev = nullptr;
    for (tsk_list_item_t* cur = list->head; cur; prev = cur, cur = cur->next) {
        if (match(cur)) {
            unlink(list, prev, cur);
            return cur;
        }
    }
    return nullptr;
}

// The same pointer matches without a comparison; an item with null data is never handed to
// tsk_object_cmp.
bool data_matches(const tsk_list_item_t* item, const tsk_object_t* data) {
    return item->data == data || (item->data && tsk_object_cmp(item->data, data) == 0);
}

} // namespace

const tsk_object_def_t* tsk_list_def_t = &list_def;
const tsk_object_def_t* tsk_list_item_def_t = &list_item_def;

tsk_list_t* tsk_list_create() {
    return static_cast<tsk_list_t*>(tsk_object_new(tsk_list_def_t));
}

tsk_list_item_t* tsk_list_item_create() {
    return static_cast<tsk_list_item_t*>(tsk_object_new(tsk_list_item_def_t));
}

// Takes the mutex the other functions use, so a caller can keep the list unchanged over several
// steps. Each successful lock needs a matching tsk_list_unlock.
int tsk_list_lock(tsk_list_t* list) {
    if (!list) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return tsk_mutex_lock(list->mutex);
}

int tsk_list_unlock(tsk_list_t* list) {
    if (!list) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return tsk_mutex_unlock(list->mutex);
}

int tsk_list_push_data(tsk_list_t* list, void** data, tsk_bool_t back) {
    if (!list || !data || !*data) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_list_item_t* item = item_from_data(data);
    if (!item) return -1;
    // This cannot fail for its arguments, both known to be non-null here, so the new item always
    // ends up in the list.
    return tsk_list_push_item(list, &item, back);
}

int tsk_list_push_item(tsk_list_t* list, tsk_list_item_t** item, tsk_bool_t back) {
    if (!list || !item || !*item) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    ListLock lock(list);
    // The tail is read under the lock, as another push could move it. Without back, the null prev
    // puts the item at the head.
    link_after(list, back ? list->tail : nullptr, *item);
    *item = nullptr;
    return 0;
}

int tsk_list_push_ascending_data(tsk_list_t* list, void** data) {
    return push_sorted(list, data, true);
}

int tsk_list_push_descending_data(tsk_list_t* list, void** data) {
    return push_sorted(list, data, false);
}

// Copies the items but shares the data: each copy holds a new reference to the same object, and
// src keeps its own.
int tsk_list_push_list(tsk_list_t* dest, const tsk_list_t* src, tsk_bool_t back) {
    if (!dest || !src) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // When src and dest are the same list, its mutex is locked twice by this thread.
    ListLock src_lock(src);
    ListLock dest_lock(dest);
    tsk_list_item_t* prev = back ? dest->tail : nullptr;
    // Up to src's last item as it is now: when src is dest, the copies must not be copied again.
    const tsk_list_item_t* last = src->tail;
    for (const tsk_list_item_t* cur = src->head; cur; cur = cur->next) {
        // The extra reference is for the copy; if no item can take it, it is given back below.
        // Copies linked before such a failure stay in dest.
        void* data = tsk_object_ref(cur->data);
        tsk_list_item_t* item = item_from_data(&data);
        if (!item) {
            tsk_object_unref(data);
            return -1;
        }
        link_after(dest, prev, item);
        // Moving prev along keeps src's order even at the front: a, b pushed before x gives a, b,
        // x.
        prev = item;
        if (cur == last) break;
    }
    return 0;
}

// The predicate works like a comparison: 0 means a match. It runs with the list locked. The item
// returned still belongs to the list and the lock is gone by then, so the caller must make sure
// nobody removes it while it is in use.
const tsk_list_item_t* tsk_list_find_item_by_pred(const tsk_list_t* list, tsk_list_func_predicate pred,
                                                  const void* data) {
    if (!list || !pred) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    ListLock lock(list);
    for (const tsk_list_item_t* cur = list->head; cur; cur = cur->next) {
        if (pred(cur, data) == 0) return cur;
    }
    return nullptr;
}

const tsk_list_item_t* tsk_list_find_item_by_data(const tsk_list_t* list, const tsk_object_t* data) {
    if (!list || !data) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    ListLock lock(list);
    for (const tsk_list_item_t* cur = list->head; cur; cur = cur->next) {
        if (data_matches(cur, data)) return cur;
    }
    return nullptr;
}

// The object is borrowed, with no new reference taken. Null means no match, or a match whose data
// is null.
const tsk_object_t* tsk_list_find_object_by_pred(const tsk_list_t* list, tsk_list_func_predicate pred,
                                                 const void* data) {
    const tsk_list_item_t* item = tsk_list_find_item_by_pred(list, pred, data);
    return item ? item->data : nullptr;
}

// The index is zero-based and counts matches only: if positions 1 and 4 match, index 1 gives the
// object at position 4. With a null predicate every item counts, so the index is the plain
// position.
const tsk_object_t* tsk_list_find_object_by_pred_at_index(const tsk_list_t* list,
                                                          tsk_list_func_predicate pred, const void* data,
                                                          tsk_size_t index) {
    if (!list) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    ListLock lock(list);
    tsk_size_t seen = 0;
    for (const tsk_list_item_t* cur = list->head; cur; cur = cur->next) {
        if (pred && pred(cur, data) != 0) continue;
        if (seen++ == index) return cur->data;
    }
    return nullptr;
}

const tsk_object_t* tsk_list_find_object_by_data(const tsk_list_t* list, const tsk_object_t* data) {
    const tsk_list_item_t* item = tsk_list_find_item_by_data(list, data);
    return item ? item->data : nullptr;
}

// The result is the position among all items, not among matches. -1 stands for both no match and
// an invalid argument.
int tsk_list_find_index_by_pred(const tsk_list_t* list, tsk_list_func_predicate pred, const void* data) {
    if (!list || !pred) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    ListLock lock(list);
    int index = 0;
    for (const tsk_list_item_t* cur = list->head; cur; cur = cur->next, ++index) {
        if (pred(cur, data) == 0) return index;
    }
    return -1;
}

int tsk_list_remove_item(tsk_list_t* list, tsk_list_item_t* item) {
    if (!list || !item) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_list_item_t* found;
    {
        ListLock lock(list);
        // The item is sought by address alone, so one that is not in this list is never released
        // here and gives -1.
        found = pop_first_match(list, [item](const tsk_list_item_t* cur) { return cur == item; });
    }
    if (!found) return -1;
    // Runs after the inner scope has unlocked the list, because releasing the item may run its
    // data's destructor.
    tsk_object_unref(found);
    return 0;
}

// The caller receives the item together with its data and must release it with tsk_object_unref.
// Null means that nothing matched or that an argument was null.
tsk_list_item_t* tsk_list_pop_item_by_data(tsk_list_t* list, const tsk_object_t* data) {
    if (!list || !data) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    ListLock lock(list);
    // Identity first, so that removing a given object never takes an equal-comparing neighbour.
    tsk_list_item_t* item =
        pop_first_match(list, [data](const tsk_list_item_t* cur) { return cur->data == data; });
    if (!item)
        item = pop_first_match(list, [data](const tsk_list_item_t* cur) { return data_matches(cur, data); });
    return item;
}

tsk_list_item_t* tsk_list_pop_item_by_pred(tsk_list_t* list, tsk_list_func_predicate pred, const void* data) {
    if (!list || !pred) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    ListLock lock(list);
    return pop_first_match(list, [pred, data](const tsk_list_item_t* cur) { return pred(cur, data) == 0; });
}

int tsk_list_remove_item_by_data(tsk_list_t* list, const tsk_object_t* data) {
    // Released outside the lock: the data's destructor may take other locks.
    tsk_list_item_t* item = tsk_list_pop_item_by_data(list, data);
    if (!item) return -1;
    tsk_object_unref(item);
    return 0;
}

// The pop checks the arguments and unlocks before returning, so the release happens outside the
// lock here too.
int tsk_list_remove_item_by_pred(tsk_list_t* list, tsk_list_func_predicate pred, const void* data) {
    tsk_list_item_t* item = tsk_list_pop_item_by_pred(list, pred, data);
    if (!item) return -1;
    tsk_object_unref(item);
    return 0;
}

tsk_list_item_t* tsk_list_pop_first_item(tsk_list_t* list) {
    if (!list) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    ListLock lock(list);
    // An empty list is a normal answer and is not logged, unlike a null list, though both return
    // null.
    if (!list->head) return nullptr;
    tsk_list_item_t* item = list->head;
    unlink(list, nullptr, item);
    return item;
}

// Takes the whole chain off under the lock, then releases it unlocked, so destructors may use the
// list again. Items pushed meanwhile go into the emptied list and are kept.
int tsk_list_clear_items(tsk_list_t* list) {
    if (!list) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_list_item_t* head;
    {
        ListLock lock(list);
        head = list->head;
        list->head = list->tail = nullptr;
    }
    while (head) {
        // Read before the release, which may free the item.
        tsk_list_item_t* next = head->next;
        tsk_object_unref(head);
        head = next;
    }
    return 0;
}

// Walks the whole list on each call. A null predicate counts every item, and a null list counts as
// empty without an error line.
tsk_size_t tsk_list_count(const tsk_list_t* list, tsk_list_func_predicate pred, const void* data) {
    if (!list) return 0;
    ListLock lock(list);
    tsk_size_t count = 0;
    for (const tsk_list_item_t* cur = list->head; cur; cur = cur->next) {
        if (!pred || pred(cur, data) == 0) ++count;
    }
    return count;
}
