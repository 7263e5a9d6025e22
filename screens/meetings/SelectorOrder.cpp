#include "screens/meetings/SelectorOrder.h"

#include <algorithm>
#include <cctype>

namespace zavrel::meetings {

namespace {

std::string lower(const std::string& s) {
    std::string out = s;
    for (auto& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A bucket's place; statuses without a place of their own share the last one.
int bucketOf(int presence, const std::vector<int>& order) {
    const auto it = std::find(order.begin(), order.end(), presence);
    return it == order.end() ? int(order.size()) : int(it - order.begin());
}

} // namespace

std::vector<OrderedPerson> privateGroupOrder(const std::vector<OrderedPerson>& people) {
    static const std::vector<int> order{1, 2, 5, 3, 4};
    std::vector<std::vector<OrderedPerson>> buckets(order.size() + 1);
    std::vector<OrderedPerson> out;
    for (const OrderedPerson& p : people) {
        if (p.isGroup) {
            out.push_back(p);
            continue;
        }
        if (!p.isXTARNContact) continue;
        buckets[size_t(bucketOf(p.presence, order))].push_back(p);
    }
    for (auto& bucket : buckets) {
        // By the pinyin key, then the display name.
        std::stable_sort(bucket.begin(), bucket.end(), [](const OrderedPerson& a, const OrderedPerson& b) {
            const std::string pa = lower(a.namePin), pb = lower(b.namePin);
            if (pa != pb) return pa < pb;
            return lower(a.displayName) < lower(b.displayName);
        });
        out.insert(out.end(), bucket.begin(), bucket.end());
    }
    return out;
}

std::vector<OrderedPerson> companyLevelOrder(const std::vector<OrderedPerson>& rows,
                                             const std::string& ownId) {
    static const std::vector<int> order{1, 2, 5, 3, 4, 8};
    std::vector<std::vector<OrderedPerson>> buckets(order.size() + 1);
    std::vector<OrderedPerson> out;
    for (const OrderedPerson& p : rows) {
        if (p.isGroup) {
            out.push_back(p);
            continue;
        }
        if (p.xtarnId == ownId || !p.isXTARNContact) continue;
        buckets[size_t(bucketOf(p.presence, order))].push_back(p);
    }
    for (const auto& bucket : buckets)
        out.insert(out.end(), bucket.begin(), bucket.end());
    return out;
}

} // namespace zavrel::meetings
