/*
 * Parses the value of an SDP image attribute into send and recv lists of image sets. The parse
 * function resets the result, then reads one or two direction parts, each a keyword followed by
 * "*" or by bracketed sets. A scanner walks the text once from left to right, and its larger rules
 * are built from the small accept and number rules, which share one position. A false from any
 * rule that is required fails the whole parse, as does text left over at the end.
 */
#include "kit/media/tmedia_imageattr.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/base/tsk_debug.h"

namespace {

// Recursive-descent scanner over the attribute value; every accept* returns false on a syntax error
// and leaves the position wherever it stopped (the caller then fails the whole parse).
class Scanner {
public:
    // The text is not copied, so it must outlive the scanner. The end is marked by pointer, so no
    // terminating zero is needed and every read has to be guarded by end_.
    Scanner(const char* p, tsk_size_t size) : p_(p), end_(p + size) {}

    bool at_end() const { return p_ == end_; }
    bool peek(char c) const { return p_ < end_ && *p_ == c; }
    bool accept(char c) {
        if (!peek(c)) return false;
        ++p_;
        return true;
    }
    // Only the input is lowercased, so word itself must be lowercase: "x=" matches "X=". On a
    // mismatch the position does not move, which lets callers try one keyword after another.
    bool accept_word(const char* word) {
        size_t n = std::strlen(word);
        if ((size_t)(end_ - p_) < n) return false;
        for (size_t i = 0; i < n; ++i) {
            if (std::tolower((unsigned char)p_[i]) != word[i]) return false;
        }
        p_ += n;
        return true;
    }
    bool is_blank() const { return p_ < end_ && (*p_ == ' ' || *p_ == '\t'); }
    bool skip_blanks() {
        if (!is_blank()) return false;
        while (is_blank())
            ++p_;
        return true;
    }

    // onetonine *5DIGIT
    bool number(int32_t* out) {
        // Accepts one to six digits with no leading zero: "640" passes while "0" and "064" fail.
        // The largest value, 999999, fits in int32_t. The digits are copied into a string because
        // strtol needs a terminating zero.
        const char* start = p_;
        if (!(p_ < end_ && *p_ >= '1' && *p_ <= '9')) return false;
        ++p_;
        int digits = 0;
        while (p_ < end_ && std::isdigit((unsigned char)*p_) && digits < 5) {
            ++p_;
            ++digits;
        }
        if (p_ < end_ && std::isdigit((unsigned char)*p_)) return false; // more than six digits
        *out = (int32_t)std::strtol(std::string(start, p_).c_str(), nullptr, 10);
        return true;
    }

    // ("0." / onetonine ".") 1*4DIGIT
    bool decimal(double* out) {
        // Takes exactly one digit before the dot and one to four after it: "1.3333" passes, but
        // "10.5" and "1.33333" fail.
        const char* start = p_;
        if (!(p_ < end_ && std::isdigit((unsigned char)*p_))) return false;
        ++p_;
        if (!accept('.')) return false;
        int digits = 0;
        while (p_ < end_ && std::isdigit((unsigned char)*p_) && digits < 4) {
            ++p_;
            ++digits;
        }
        if (digits == 0 || (p_ < end_ && std::isdigit((unsigned char)*p_))) return false;
        *out = std::strtod(std::string(start, p_).c_str(), nullptr);
        return true;
    }

    // "0." 1*2DIGIT / "1." 1*2"0"
    bool qvalue(double* out) {
        const char* start = p_;
        char lead = p_ < end_ ? *p_ : 0;
        if (lead != '0' && lead != '1') return false;
        ++p_;
        if (!accept('.')) return false;
        int digits = 0;
        while (p_ < end_ && std::isdigit((unsigned char)*p_) && digits < 2) {
            // After a leading 1 only zeros may follow, which keeps the value at or below 1: "1.00"
            // passes and "1.01" fails.
            if (lead == '1' && *p_ != '0') return false;
            ++p_;
            ++digits;
        }
        if (digits == 0 || (p_ < end_ && std::isdigit((unsigned char)*p_))) return false;
        *out = std::strtod(std::string(start, p_).c_str(), nullptr);
        return true;
    }

    // The rest of a bracketed list whose first value was read: *("," value) "]". Values beyond the
    // array are dropped.
    template <typename T, typename Read> bool list_rest(T first, T* values, tsk_size_t* count, Read read) {
        *count = 0;
        for (T v = first;;) {
            // Values past the array size are still read by the loop, so a syntax error among them
            // still fails the parse.
            if (*count < TMEDIA_imageattr_ARRAY_MAX_SIZE) values[(*count)++] = v;
            if (!accept(',')) break;
            if (!read(&v)) return false;
        }
        return accept(']');
    }

    bool xyvalue(tmedia_imageattr_xyrange_xt* out) {
        int32_t v;
        if (!accept('[')) {
            if (!number(&v)) return false;
            out->is_range = tsk_false;
            out->array.values[0] = v;
            out->array.count = 1;
            return true;
        }
        // The first number is read before it is known whether a range or a list follows. The next
        // character decides, and for a list v is handed on to list_rest.
        if (!number(&v)) return false;
        if (accept(':')) {
            int32_t second, third;
            if (!number(&second)) return false;
            out->is_range = tsk_true;
            out->range.start = v;
            out->range.step = 0;
            out->range.end = second;
            // A second colon changes the meaning of the middle number. "[480:800]" gives start
            // 480, step 0, end 800, while "[480:16:800]" gives step 16 and end 800. Step 0
            // therefore means that none was written.
            if (accept(':')) {
                if (!number(&third)) return false;
                out->range.step = second;
                out->range.end = third;
            }
            return accept(']');
        }
        out->is_range = tsk_false;
        return list_rest(v, out->array.values, &out->array.count, [this](int32_t* n) { return number(n); });
    }

    bool sarvalue(tmedia_imageattr_srange_xt* out) {
        double v;
        if (!accept('[')) {
            if (!decimal(&v)) return false;
            out->is_range = tsk_false;
            out->array.values[0] = v;
            out->array.count = 1;
            return true;
        }
        if (!decimal(&v)) return false;
        // A dash selects the range form: "[1.2-1.3]" gives start 1.2 and end 1.3, whereas
        // "[1.2,1.3]" is stored as a list of two values.
        if (accept('-')) {
            double end;
            if (!decimal(&end)) return false;
            out->is_range = tsk_true;
            out->range.start = v;
            out->range.end = end;
            return accept(']');
        }
        out->is_range = tsk_false;
        return list_rest(v, out->array.values, &out->array.count, [this](double* d) { return decimal(d); });
    }

    bool parvalue(tmedia_imageattr_prange_xt* out) {
        if (!accept('[') || !decimal(&out->start) || !accept('-') || !decimal(&out->end) || !accept(']'))
            return false;
        // Set only after the closing bracket was accepted, because start and end are written while
        // the text is still being checked.
        out->is_present = tsk_true;
        return true;
    }

    bool set(tmedia_imageattr_set_xt* out) {
        // This value stands unless a "q=" entry replaces it below.
        out->qvalue = 0.5;
        if (!accept('[') || !accept_word("x=") || !xyvalue(&out->xrange)) return false;
        if (!accept(',') || !accept_word("y=") || !xyvalue(&out->yrange)) return false;
        // x and y are required and come in that order; the entries after them are optional and may
        // come in any order. If "q=" is repeated, the last one wins.
        while (accept(',')) {
            if (accept_word("sar=")) {
                if (!sarvalue(&out->srange)) return false;
            } else if (accept_word("par=")) {
                if (!parvalue(&out->prange)) return false;
            } else if (accept_word("q=")) {
                if (!qvalue(&out->qvalue)) return false;
            } else {
                return false;
            }
        }
        return accept(']');
    }

    // keyword 1*WSP ("*" / set *(1*WSP set)); fills `sets`.
    bool direction_body(tmedia_imageattr_sets_xt* sets) {
        sets->count = 0;
        if (!skip_blanks()) return false;
        // A "*" succeeds with count still 0, so no sets are stored for it.
        if (accept('*')) return true;
        do {
            // Each set is parsed into a zeroed scratch copy and stored only once it is complete.
            // Sets beyond the array size are checked in the same way and then dropped.
            tmedia_imageattr_set_xt scratch;
            std::memset(&scratch, 0, sizeof scratch);
            if (!set(&scratch)) return false;
            if (sets->count < TMEDIA_imageattr_ARRAY_MAX_SIZE) sets->sets[sets->count++] = scratch;
            // The position is saved because blanks may lead either to another set or to the second
            // direction, and the parse loop insists on finding blanks before that direction.
            const char* before = p_;
            if (!skip_blanks()) break;
            if (!peek('[')) {
                p_ = before; // the blanks separate the next direction part
                break;
            }
        } while (true);
        return true;
    }

private:
    const char* p_;
    const char* end_;
};

} // namespace

int tmedia_imageattr_reset(tmedia_imageattr_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::memset(self, 0, sizeof *self);
    // Clearing the memory left every qvalue at 0, so the default of 0.5 has to be written after
    // it.
    for (tsk_size_t i = 0; i < TMEDIA_imageattr_ARRAY_MAX_SIZE; ++i) {
        self->send.sets[i].qvalue = 0.5;
        self->recv.sets[i].qvalue = 0.5;
    }
    return 0;
}

int tmedia_imageattr_parse(tmedia_imageattr_t* self, const void* in, tsk_size_t size) {
    // Null input is accepted only with size 0. It is then read as empty text, which still fails
    // below because no direction keyword is found.
    if (!self || (!in && size)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Old content is cleared even if parsing then fails. Sets are written straight into self, so a
    // failed parse can leave part of the result behind; use it only after a return of 0.
    tmedia_imageattr_reset(self);
    const char* text = (const char*)in;
    Scanner s(text ? text : "", text ? size : 0);
    bool ok = false;
    int seen = 0; // 1 send, 2 recv
    for (int part = 0; part < 2; ++part) {
        if (part == 1 && !s.skip_blanks()) break;
        int dir = s.accept_word("send") ? 1 : (s.accept_word("recv") ? 2 : 0);
        // Each direction may appear once. For "send * send *" the second part finds bit 1 already
        // in seen and fails.
        if (!dir || (seen & dir)) {
            ok = false;
            break;
        }
        seen |= dir;
        ok = s.direction_body(dir == 1 ? &self->send : &self->recv);
        if (!ok || s.at_end()) break;
    }
    // Both tests are needed: "send *x" leaves ok true because the loop ends when no blank follows
    // the "*", and only the leftover "x" reveals the error.
    if (!ok || !s.at_end()) {
        // The length is passed to the format because the input need not end in a zero.
        TSK_DEBUG_ERROR("Parsing failed to parse image-attr=%.*s", (int)(text ? size : 0), text ? text : "");
        return -1;
    }
    return 0;
}
