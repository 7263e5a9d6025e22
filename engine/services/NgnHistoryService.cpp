/*
 * Keeps the history both in a map by id and in the hist_event table, and posts a notification
 * after changes. Loading fills the map from the table; adds and deletes run their SQL first and
 * touch the map only when it succeeded. Updates write the row alone, since the map shares its
 * event objects with callers. Where a method here takes both locks, mMutex comes before the
 * storage's database mutex, and the lookups by message id release the database mutex before they
 * enter the map. Unseen counts are read from the table, not from the map.
 */
#include "engine/services/NgnHistoryService.h"

#include <sqlite3.h>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryEventArgs.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnStorageService.h"
#include "kit/base/tsk_debug.h"

namespace zavrel::engine {

namespace {

constexpr const char* kHistoryServiceTag = "NgnHistoryService///: ";
// Besides single bits the table holds 3 (1|2) and 24 (8|16), because the SQL compares mediaType
// for equality: a row stored with 3 matches neither mediaType=1 nor mediaType=2.
constexpr int kMaskTable[] = {1, 2, 3, 4, 8, 16, 24, 32, 64, 128};

// " where (mediaType=? or ...)" and, with a party, " and remoteParty=?", plus the extra condition;
// values are bound, never written into the text.
struct Condition {
    std::string sql;
    std::vector<NgnSqlValue> params;
    // True once sql holds a " where"; decides how the next clause is joined, and tells
    // deleteEvents whether the statement is limited at all.
    bool any = false;

    void add(const std::string& clause) {
        sql += (any ? " and " : " where ") + clause;
        any = true;
    }
    // The value is appended together with its clause, so params stays in the order of the question
    // marks; the clause must hold exactly one.
    void add(const std::string& clause, NgnSqlValue value) {
        add(clause);
        params.push_back(std::move(value));
    }
};

// Mask 1 with a party gives " where (mediaType=? or mediaType=?) and remoteParty=?" with the
// values 1, 3 and the party. Without a selected type the party clause itself becomes the " where";
// without either, sql stays empty and any stays false.
Condition buildCondition(int mask, const std::optional<std::string>& party) {
    Condition c;
    std::string types;
    for (int v : NgnHistoryService::selectedMediaTypes(mask)) {
        types += types.empty() ? "(mediaType=?" : " or mediaType=?";
        c.params.push_back(int64_t(v));
    }
    // The parentheses are needed because "and" binds tighter than "or" in SQL: without them the
    // later clauses would limit only the last media type.
    if (!types.empty()) {
        c.sql = " where " + types + ")";
        c.any = true;
    }
    if (party) c.add("remoteParty=?", NgnSqlValue(*party));
    return c;
}

// A NULL column becomes an empty string. The text is fetched before its length, so that
// sqlite3_column_bytes counts the UTF-8 form just produced; passing the length keeps embedded zero
// bytes.
std::string columnText(sqlite3_stmt* stmt, int col) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    return text ? std::string(text, size_t(sqlite3_column_bytes(stmt, col))) : std::string();
}

} // namespace

// An entry is selected when it shares at least one bit with the mask, not only when it lies wholly
// inside it: mask 2 gives 2 and 3, mask 8 gives 8 and 24, and mask 0 gives an empty list.
std::vector<int> NgnHistoryService::selectedMediaTypes(int mask) {
    std::vector<int> out;
    for (int v : kMaskTable)
        if (v & mask) out.push_back(v);
    return out;
}

NgnHistoryService::NgnHistoryService() = default;

NgnHistoryService::NgnHistoryService(std::shared_ptr<NgnStorageService> storage)
    : mStorage(std::move(storage)) {}

// Resolved anew on each call, so a service built without a storage follows whichever instance is
// active at that moment. A storage given at construction wins over both others.
std::shared_ptr<NgnStorageService> NgnHistoryService::storage() {
    if (mStorage) return mStorage;
    // The open database is process-wide; the engine's own service before it starts.
    if (auto active = NgnStorageService::activeInstance()) return active;
    return NgnEngine::getInstance()->getStorageService();
}

// Id 0 stands for no single event, and media type 0 is sent when the caller names no kinds, as
// load() and setSeen() do.
void NgnHistoryService::post(int eventType, int64_t id, int mediaType) {
    auto args = std::make_shared<NgnHistoryEventArgs>(id, eventType);
    args->setMediaType(mediaType);
    NgnNotificationCenter::postNotificationOnMainThreadWithName(kNgnHistoryEventArgs_Name, std::move(args));
}

bool NgnHistoryService::start() {
    tsk_system_log("%sStart()\n", kHistoryServiceTag);
    if (!load()) {
        tsk_system_warn("%sFailed to load database events\n", kHistoryServiceTag);
        return false;
    }
    return true;
}

bool NgnHistoryService::stop() {
    tsk_system_log("%sStop()\n", kHistoryServiceTag);
    return true;
}

// Load -------------------------------------------------------------------------------------------------

bool NgnHistoryService::load() {
    std::lock_guard lock(mMutex);
    const bool ok = databaseLoad();
    post(HISTORY_EVENT_RESET, 0, 0);
    return ok;
}

// The caller must hold mMutex, as the map is rebuilt here. Without a storage or an open database
// it returns before the clear, so the events already in memory survive.
bool NgnHistoryService::databaseLoad() {
    auto store = storage();
    if (!store) return false;
    std::lock_guard dbLock(store->databaseMutex());
    sqlite3* db = store->database();
    if (!db) {
        tsk_system_warn("%sInvalid database\n", kHistoryServiceTag);
        return false;
    }
    mEvents.clear();
    NgnSqlStatement s;
    if (sqlite3_prepare_v2(
            db,
            "SELECT id,seen,status,mediaType,remoteParty,start,end,content,msgId,schedule,sender,"
            "sender_display FROM hist_event ORDER BY start DESC",
            -1, &s.stmt, nullptr) != SQLITE_OK) {
        tsk_system_warn("%serror: %s\n", kHistoryServiceTag, sqlite3_errmsg(db));
        return true;
    }
    while (sqlite3_step(s.stmt) == SQLITE_ROW) {
        const int status = sqlite3_column_int(s.stmt, 2);
        const int mediaType = sqlite3_column_int(s.stmt, 3);
        const std::string party = columnText(s.stmt, 4);
        std::shared_ptr<NgnHistoryEvent> event;
        switch (mediaType) {
        case 1:
        case 2:
        case 3:
            // Types 2 and 3 have bit 2 set and become video events; type 1 becomes an audio event.
            event = NgnHistoryEvent::createAudioVideoEventWithRemoteParty(party, (mediaType & 2) != 0);
            break;
        case 4:
        case 32:
        case 64:
        case 128: {
            std::optional<std::vector<uint8_t>> content;
            // NULL leaves the content unset, while a zero-length blob gives content that is set
            // but empty; the two stay distinct.
            if (sqlite3_column_type(s.stmt, 7) != SQLITE_NULL) {
                const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(s.stmt, 7));
                content = std::vector<uint8_t>(bytes, bytes + sqlite3_column_bytes(s.stmt, 7));
            }
            event = NgnHistoryEvent::createSMSEventWithStatus(status, party, content);
            break;
        }
        default:
            // Continues the row loop, not the switch: a row of another media type stays in the
            // table but gets no event in the map.
            continue;
        }
        event->setId(int64_t(sqlite3_column_int(s.stmt, 0)));
        // The seen column counts only for incoming and missed events; the others load as seen
        // whatever the row says.
        event->setSeen(status == HistoryEventStatus_Incoming || status == HistoryEventStatus_Missed
                           ? sqlite3_column_int(s.stmt, 1) != 0
                           : true);
        // For an incoming event the column has three values: 0 is unseen, 1 is seen, and 2 is seen
        // with a receipt still owed. The 2 passes the test for non-zero above, so such an event
        // also loads as seen.
        event->setReceiptOwed(status == HistoryEventStatus_Incoming && sqlite3_column_int(s.stmt, 1) == 2);
        event->setStatus(status);
        event->setStart(sqlite3_column_double(s.stmt, 5));
        event->setEnd(sqlite3_column_double(s.stmt, 6));
        const std::string msgId = columnText(s.stmt, 8);
        // A row without a message id gets one formed from its start time, so setStart must have
        // run before this line.
        event->setMsgId(msgId.empty() ? NgnHistoryEvent::formatMsgId(event->start()) : msgId);
        event->setSchedule(sqlite3_column_double(s.stmt, 9));
        event->setSender(columnText(s.stmt, 10));
        event->setSenderDisplay(columnText(s.stmt, 11));
        // The map sorts by id, so the query's order by start does not carry over into it.
        mEvents[event->id()] = event;
    }
    return true;
}

// Add and update ---------------------------------------------------------------------------------------

bool NgnHistoryService::writeEvent(const std::shared_ptr<NgnHistoryEvent>& event, bool insert) {
    auto store = storage();
    std::lock_guard dbLock(store->databaseMutex());
    store->joinDeferred();
    sqlite3* db = store->database();
    if (!db) {
        tsk_system_warn("%sInvalid database\n", kHistoryServiceTag);
        return false;
    }
    std::vector<NgnSqlValue> params{int64_t(event->storedSeen()),
                                    int64_t(event->storedStatus()),
                                    int64_t(event->mediaType()),
                                    event->remoteParty(),
                                    event->start(),
                                    event->end()};
    auto* sms = dynamic_cast<NgnHistorySMSEvent*>(event.get());
    // Only SMS events carry content; for the other kinds, and for an SMS without content, NULL is
    // bound.
    const auto content = sms ? sms->content() : std::nullopt;
    if (content)
        params.emplace_back(*content);
    else
        params.emplace_back(nullptr);
    params.emplace_back(event->msgId());
    params.emplace_back(event->schedule());
    params.emplace_back(event->sender());
    params.emplace_back(event->senderDisplay());
    const char* sql =
        insert ? "INSERT INTO "
                 "hist_event(seen,status,mediaType,remoteParty,start,end,content,msgId,schedule,sender,"
                 "sender_display) VALUES(?,?,?,?,?,?,?,?,?,?,?)"
               : "UPDATE hist_event SET seen = ?, status = ?, mediaType = ?, remoteParty = ?, start = ?, end "
                 "= ?, "
                 "content = ?, msgId = ?, schedule = ?, sender = ?, sender_display = ? WHERE id = ?";
    if (!insert) params.emplace_back(event->id());
    NgnReusedStatement s = store->reusedStatement(sql);
    if (!s.stmt || !NgnStorageService::bindAll(s.stmt, params)) return false;
    if (sqlite3_step(s.stmt) != SQLITE_DONE) {
        tsk_system_warn("%serror: %s\n", kHistoryServiceTag, sqlite3_errmsg(db));
        return false;
    }
    // Read while the database mutex is still held: last_insert_rowid belongs to the connection, so
    // a later insert on it would replace the value.
    if (insert) event->setId(int64_t(sqlite3_last_insert_rowid(db)));
    return true;
}

// The inner block releases the database mutex and the statement before the notification is posted.
// An id without a row still ends in SQLITE_DONE, so it also returns true and posts.
bool NgnHistoryService::updateEventStatus(const std::shared_ptr<NgnHistoryEvent>& event) {
    if (!event) {
        tsk_system_log("%sNull event object\n", kHistoryServiceTag);
        return false;
    }
    {
        auto store = storage();
        std::lock_guard dbLock(store->databaseMutex());
        store->joinDeferred();
        NgnReusedStatement s =
            store->reusedStatement("UPDATE hist_event SET seen = ?, status = ? WHERE id = ?");
        if (!s.stmt || !NgnStorageService::bindAll(s.stmt, {int64_t(event->storedSeen()),
                                                            int64_t(event->storedStatus()), event->id()}))
            return false;
        if (sqlite3_step(s.stmt) != SQLITE_DONE) {
            tsk_system_warn("%serror: %s\n", kHistoryServiceTag, sqlite3_errmsg(store->database()));
            return false;
        }
    }
    post(HISTORY_EVENT_ITEM_UPDATED, event->id(), event->mediaType());
    return true;
}

bool NgnHistoryService::addEvent(const std::shared_ptr<NgnHistoryEvent>& event) {
    if (!event) {
        tsk_system_log("%sNull event object\n", kHistoryServiceTag);
        return false;
    }
    std::lock_guard lock(mMutex);
    return databaseAddEvent(event);
}

// The caller holds mMutex. The insert comes first because it gives the event the id that serves as
// its key in the map; if it fails, the map is unchanged and nothing is posted.
bool NgnHistoryService::databaseAddEvent(const std::shared_ptr<NgnHistoryEvent>& event) {
    if (!writeEvent(event, true)) return false;
    mEvents[event->id()] = event;
    post(HISTORY_EVENT_ITEM_ADDED, event->id(), event->mediaType());
    return true;
}

bool NgnHistoryService::updateEvent(const std::shared_ptr<NgnHistoryEvent>& event) {
    if (!event) {
        tsk_system_log("%sNull event object\n", kHistoryServiceTag);
        return false;
    }
    if (!writeEvent(event, false)) return false;
    post(HISTORY_EVENT_ITEM_UPDATED, event->id(), event->mediaType());
    return true;
}

// Delete -----------------------------------------------------------------------------------------------

bool NgnHistoryService::deleteEventWithId(int64_t id) {
    std::lock_guard lock(mMutex);
    auto it = mEvents.find(id);
    if (it == mEvents.end()) return false;
    if (!storage()->execSQL("delete from hist_event where id=?", {id})) return false;
    post(HISTORY_EVENT_ITEM_REMOVED, id, it->second->mediaType());
    mEvents.erase(it);
    return true;
}

bool NgnHistoryService::deleteEvent(const std::shared_ptr<NgnHistoryEvent>& event) {
    return event && deleteEventWithId(event->id());
}

// The index counts in ascending id order, the order of the map: with ids 3, 7 and 9, index 1
// deletes 7. The mutex is taken again in deleteEventWithId, which works because it is recursive.
bool NgnHistoryService::deleteEventAtIndex(int index) {
    std::lock_guard lock(mMutex);
    if (index < 0 || size_t(index) >= mEvents.size()) return false;
    auto it = mEvents.begin();
    std::advance(it, index);
    return deleteEventWithId(it->first);
}

bool NgnHistoryService::deleteEvents(int mask) {
    return deleteEvents(mask, std::nullopt);
}

bool NgnHistoryService::deleteEvents(int mask, const std::optional<std::string>& party) {
    const Condition c = buildCondition(mask, party);
    // Without any condition the statement would empty the table; a mask of nothing deletes nothing.
    if (!c.any) return true;
    std::lock_guard lock(mMutex);
    if (!storage()->execSQL("delete from hist_event" + c.sql, c.params)) return false;
    bool removed = false;
    for (auto it = mEvents.begin(); it != mEvents.end();) {
        const auto& e = it->second;
        if ((e->mediaType() & mask) && (!party || e->remoteParty() == *party)) {
            it = mEvents.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    // No reset is posted when the map lost nothing, even though the statement ran.
    if (removed) post(HISTORY_EVENT_RESET, 0, mask);
    return true;
}

// Null entries are skipped, so three events with one null give " where id=? or id=?". With no id
// left it returns before the SQL, which without its where clause would delete every row.
bool NgnHistoryService::deleteEventsArray(const std::vector<std::shared_ptr<NgnHistoryEvent>>& events) {
    std::vector<NgnSqlValue> ids;
    std::string sql = "delete from hist_event";
    for (const auto& e : events) {
        if (!e) continue;
        sql += ids.empty() ? " where id=?" : " or id=?";
        ids.emplace_back(e->id());
    }
    if (ids.empty()) return true;
    std::lock_guard lock(mMutex);
    if (!storage()->execSQL(sql, ids)) return false;
    int mediaTypes = 0;
    for (const auto& e : events) {
        if (!e) continue;
        mEvents.erase(e->id());
        // The kinds are joined bit by bit: events of types 1 and 4 are announced as 5.
        mediaTypes |= e->mediaType();
    }
    post(HISTORY_EVENT_RESET, 0, mediaTypes);
    return true;
}

bool NgnHistoryService::clear() {
    std::lock_guard lock(mMutex);
    if (!storage()->execSQL("delete from hist_event")) return false;
    mEvents.clear();
    post(HISTORY_EVENT_RESET, 0, MediaType_All);
    return true;
}

// Queries ----------------------------------------------------------------------------------------------

NgnHistoryService::EventMap NgnHistoryService::events() {
    std::lock_guard lock(mMutex);
    return mEvents;
}

// The party must match exactly, and events of media type 0 are left out.
NgnHistoryService::EventMap NgnHistoryService::partyEvents(const std::string& party) {
    std::lock_guard lock(mMutex);
    EventMap out;
    for (const auto& [id, e] : mEvents)
        if (e->mediaType() != 0 && e->remoteParty() == party) out[id] = e;
    return out;
}

unsigned NgnHistoryService::getUnSeenCount(int mask) {
    return getUnSeenCount(mask, std::nullopt);
}

// A mask with audio or video counts missed events, any other mask counts incoming ones. The status
// is added last, so its value follows the media types and the party in the bound list. Failures
// count as 0.
unsigned NgnHistoryService::getUnSeenCount(int mask, const std::optional<std::string>& party) {
    const int status = (mask & (MediaType_Audio | MediaType_Video)) ? HistoryEventStatus_Missed
                                                                    : HistoryEventStatus_Incoming;
    Condition c = buildCondition(mask, party);
    c.add("seen=0");
    c.add("status=?", NgnSqlValue(int64_t(status)));
    auto store = storage();
    std::lock_guard dbLock(store->databaseMutex());
    sqlite3* db = store->database();
    if (!db) {
        tsk_system_warn("%sInvalid database\n", kHistoryServiceTag);
        return 0;
    }
    NgnSqlStatement s;
    if (sqlite3_prepare_v2(db, ("select count() from hist_event" + c.sql).c_str(), -1, &s.stmt, nullptr) !=
        SQLITE_OK)
        return 0;
    if (!NgnStorageService::bindAll(s.stmt, c.params) || sqlite3_step(s.stmt) != SQLITE_ROW) return 0;
    return unsigned(sqlite3_column_int(s.stmt, 0));
}

bool NgnHistoryService::setSeen(int mask, const std::optional<std::string>& party) {
    Condition c = buildCondition(mask, party);
    c.add("seen=0");
    // The new value goes first because "SET seen = ?" stands before the where clause in the text.
    // The seen=0 clause leaves rows holding 2, a receipt still owed, as they are.
    std::vector<NgnSqlValue> params{int64_t(1)};
    params.insert(params.end(), c.params.begin(), c.params.end());
    auto store = storage();
    if (!store->database()) {
        tsk_system_warn("%sInvalid database\n", kHistoryServiceTag);
        return false;
    }
    const bool ok = store->execSQL("UPDATE hist_event SET seen = ?" + c.sql, params);
    post(HISTORY_EVENT_RESET, 0, 0);
    return ok;
}

std::shared_ptr<NgnHistoryEvent> NgnHistoryService::eventWithId(int64_t id) {
    std::lock_guard lock(mMutex);
    auto it = mEvents.find(id);
    return it == mEvents.end() ? nullptr : it->second;
}

// Finds the id in the table, then the event in the map; a row whose event is not in the map gives
// null. If several rows share the message id, the first one returned is used.
std::shared_ptr<NgnHistoryEvent> NgnHistoryService::eventWithMsgId(const std::string& msgId) {
    if (msgId.empty()) return nullptr;
    auto store = storage();
    int64_t id = 0;
    {
        std::lock_guard dbLock(store->databaseMutex());
        sqlite3* db = store->database();
        if (!db) {
            tsk_system_warn("%sInvalid database\n", kHistoryServiceTag);
            return nullptr;
        }
        NgnReusedStatement s = store->reusedStatement("SELECT id FROM hist_event where msgId = ?");
        if (!s.stmt || !NgnStorageService::bindAll(s.stmt, {msgId}) || sqlite3_step(s.stmt) != SQLITE_ROW)
            return nullptr;
        // The id is copied out so that the block can end and release the database mutex before
        // eventWithId takes mMutex. Holding it longer would reverse the lock order of load() and
        // could deadlock.
        id = sqlite3_column_int(s.stmt, 0);
    }
    return eventWithId(id);
}

std::vector<std::shared_ptr<NgnHistoryEvent>> NgnHistoryService::eventsWithMsgId(const std::string& msgId) {
    std::vector<std::shared_ptr<NgnHistoryEvent>> events;
    if (msgId.empty()) return events;
    auto store = storage();
    std::vector<int64_t> ids;
    {
        std::lock_guard dbLock(store->databaseMutex());
        sqlite3* db = store->database();
        if (!db) {
            tsk_system_warn("%sInvalid database\n", kHistoryServiceTag);
            return events;
        }
        NgnReusedStatement s = store->reusedStatement("SELECT id FROM hist_event where msgId = ?");
        if (!s.stmt || !NgnStorageService::bindAll(s.stmt, {msgId})) return events;
        // All ids are gathered before the first map lookup, again so that the two locks are not
        // held together; ids without an event in the map are dropped.
        while (sqlite3_step(s.stmt) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(s.stmt, 0));
    }
    for (int64_t id : ids)
        if (auto event = eventWithId(id)) events.push_back(std::move(event));
    return events;
}

} // namespace zavrel::engine
