// Fixed-size plugin registries shared by the plugin families (consumers, producers, jitter buffers,
// video converters, sessions; the denoiser and the resampler with one slot): filled from slot 0 without
// gaps, scans stop at the first empty slot. The public register functions log the refusals themselves
// so that the log names them.
#pragma once

#include "kit/media/tmedia_common.h"

#define TMEDIA_PLUGIN_TABLE_SIZE 0x0F

template <typename Def, tsk_size_t Size = TMEDIA_PLUGIN_TABLE_SIZE> struct tmedia_plugin_table {
    const Def* slots[Size] = {};

    // One-slot families: a new registration replaces the old one.
    void replace(const Def* def) {
        static_assert(Size == 1, "only one-slot tables replace");
        slots[0] = def;
    }

    // Builds an object from the definition in the first slot; null when empty or refused.
    template <typename Obj> Obj* create_first() const {
        const Def* def = slots[0];
        if (!def || !def->objdef) return nullptr;
        Obj* obj = (Obj*)tsk_object_new(def->objdef);
        if (obj) obj->plugin = def;
        return obj;
    }

    // 0; -2 when every slot holds another definition. A definition already present keeps its slot.
    int add(const Def* def) {
        for (const Def*& slot : slots) {
            if (!slot || slot == def) {
                slot = def;
                return 0;
            }
        }
        return -2;
    }

    void remove_at(tsk_size_t i) {
        for (; i + 1 < Size && slots[i + 1]; ++i)
            slots[i] = slots[i + 1];
        slots[i] = nullptr;
    }

    // Removes the first definition whose media-type bits all lie in mask. 0, or -2 when none.
    int remove_by_type(tmedia_type_t mask) {
        for (tsk_size_t i = 0; i < Size && slots[i]; ++i) {
            if (TMEDIA_TYPE_IN_MASK(slots[i]->type, mask)) {
                remove_at(i);
                return 0;
            }
        }
        return -2;
    }

    int remove(const Def* def) {
        for (tsk_size_t i = 0; i < Size && slots[i]; ++i) {
            if (slots[i] == def) {
                remove_at(i);
                return 0;
            }
        }
        return -2;
    }

    // Builds an object from the first definition of exactly `type` whose object can be built.
    template <typename Obj> Obj* create(tmedia_type_t type) const {
        for (const Def* def : slots) {
            if (!def) break;
            if (def->type != type || !def->objdef) continue;
            if (Obj* obj = (Obj*)tsk_object_new(def->objdef)) {
                obj->plugin = def;
                return obj;
            }
        }
        return nullptr;
    }
};

// The shapes every family shares, as macros so that the log names the calling function and file.

// Registers into a table: "Invalid parameter" -1 without definition, "There are already %d plugins." -2.
#define TMEDIA_PLUGIN_TABLE_REGISTER(table, plugin)                                                          \
    do {                                                                                                     \
        if (!(plugin)) {                                                                                     \
            TSK_DEBUG_ERROR("Invalid parameter");                                                            \
            return -1;                                                                                       \
        }                                                                                                    \
        if ((table).add(plugin)) {                                                                           \
            TSK_DEBUG_ERROR("There are already %d plugins.", TMEDIA_PLUGIN_TABLE_SIZE);                      \
            return -2;                                                                                       \
        }                                                                                                    \
        return 0;                                                                                            \
    } while (0)

// Runs a plugin operation; "Invalid parameter" and -1 when the object, its plugin or the operation is
// missing.
#define TMEDIA_PLUGIN_RUN(self, op, ...)                                                                     \
    (((self) && (self)->plugin && (self)->plugin->op) ? (self)->plugin->op((self), ##__VA_ARGS__)            \
                                                      : (TSK_DEBUG_ERROR("Invalid parameter"), -1))

// Whole body of a close operation: the plugin's close when open (its error is logged with the
// description and returned, the object staying open); a warning when not open.
#define TMEDIA_PLUGIN_CLOSE_BODY(self, failed_fmt, not_opened)                                               \
    do {                                                                                                     \
        if (!(self) || !(self)->plugin) {                                                                    \
            TSK_DEBUG_ERROR("Invalid parameter");                                                            \
            return -1;                                                                                       \
        }                                                                                                    \
        if (!(self)->opened) {                                                                               \
            TSK_DEBUG_WARN(not_opened);                                                                      \
            return 0;                                                                                        \
        }                                                                                                    \
        if ((self)->plugin->close) {                                                                         \
            if (int ret_ = (self)->plugin->close(self)) {                                                    \
                TSK_DEBUG_ERROR(failed_fmt, (self)->plugin->desc);                                           \
                return ret_;                                                                                 \
            }                                                                                                \
        }                                                                                                    \
        (self)->opened = tsk_false;                                                                          \
        return 0;                                                                                            \
    } while (0)
