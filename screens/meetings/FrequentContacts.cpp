/*
 * Finds groups of contacts who meet together by clustering counted pairs rather than people, so
 * one contact can belong to several groups. rankFriends runs the steps in order: it narrows the
 * contact list to counted contacts, turns their pairs into edges, clusters the edges and reduces
 * each cluster to members and a top friend. Edges number contacts by position in the narrowed
 * list, and only rankFriends translates back to contact list indexes. Nothing is kept between
 * calls.
 */
#include "screens/meetings/FrequentContacts.h"

#include <algorithm>
#include <map>

namespace zavrel::meetings {

EdgeGroups partition(const std::vector<Edge>& rows, float threshold) {
    // Each edge starts as a group of its own; the group owning an edge is found through `owner`.
    std::map<int, EdgeGroup> groups;
    std::map<Edge, int> owner;
    int highest = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto [a, b] = rows[i];
        if (a < 0 || b < 0) continue;
        const Edge e{std::min(a, b), std::max(a, b)};
        groups[int(i)].insert(e);
        owner[e] = int(i);
        highest = std::max(highest, e.second);
    }
    std::map<int, std::set<int>> around;
    // Each node is in its own neighbourhood, so the union that similarity divides by is never
    // empty.
    for (int n = 0; n <= highest; ++n)
        around[n].insert(n);
    for (const auto& [a, b] : rows) {
        if (a < 0 || b < 0) continue;
        around[a].insert(b);
        around[b].insert(a);
    }
    // Shared nodes over the union: with edges (0,1) and (0,2), nodes 1 and 2 have {0,1} and {0,2},
    // giving 1 / (2 + 2 - 1), about 0.33, enough to link at 0.2.
    auto similarity = [&](int i, int j) {
        const auto& si = around[i];
        const auto& sj = around[j];
        size_t common = 0;
        for (int n : si)
            common += sj.count(n);
        return double(common) / double(si.size() + sj.size() - common);
    };
    auto join = [&](const Edge& x, const Edge& y) {
        int gx = owner.at(x), gy = owner.at(y);
        if (gx == gy) return;
        // The smaller group moves into the larger, and every moved edge gets its new owner before
        // the old group is erased; otherwise owner would name a group that is gone.
        if (groups[gy].size() > groups[gx].size()) std::swap(gx, gy);
        for (const Edge& e : groups[gy]) {
            groups[gx].insert(e);
            owner[e] = gx;
        }
        groups.erase(gy);
    };
    // Widened, 0.2f is slightly more than the double 0.2, so a similarity of exactly 1/5 does not
    // link.
    const double widened = double(threshold);
    for (int g = 0; g <= highest; ++g) {
        const auto& s = around[g];
        for (auto i = s.begin(); i != s.end(); ++i) {
            // Skipping g itself means an edge from a node to itself is never joined and stays a
            // group of its own.
            if (*i == g) continue;
            for (auto j = std::next(i); j != s.end(); ++j) {
                if (*j == g) continue;
                if (similarity(*i, *j) >= widened)
                    join(Edge{std::min(g, *i), std::max(g, *i)}, Edge{std::min(g, *j), std::max(g, *j)});
            }
        }
    }
    EdgeGroups result;
    for (auto& [index, group] : groups)
        result.insert(std::move(group));
    return result;
}

std::vector<size_t> rankedContacts(const std::vector<std::string>& contactIds,
                                   const foundation::Dictionary& nodes) {
    std::vector<size_t> ranked;
    for (size_t i = 0; i < contactIds.size(); ++i)
        if (nodes.count(contactIds[i])) ranked.push_back(i);
    return ranked;
}

std::vector<Edge> countedEdges(const std::vector<std::string>& rankedIds,
                               const foundation::Dictionary& pairs) {
    std::vector<Edge> rows;
    const size_t capacity = pairs.size();
    for (size_t n = 0; n < rankedIds.size(); ++n)
        for (size_t m = n; m < rankedIds.size(); ++m) {
            if (rows.size() >= capacity) return rows; // the extra pairs are dropped
            // countParticipants puts the later participant's id first, so the key's order depends
            // on the meeting's list; both orders are tried.
            if (pairs.count(rankedIds[n] + rankedIds[m]) || pairs.count(rankedIds[m] + rankedIds[n]))
                rows.emplace_back(int(n), int(m));
        }
    return rows;
}

FriendGroup friendGroupOf(const EdgeGroup& group) {
    std::map<int, int> degree; // ascending nodes: a fixed order for members and top friend
    for (const auto& [a, b] : group) {
        ++degree[a];
        ++degree[b];
    }
    FriendGroup g;
    int best = 0;
    for (const auto& [node, count] : degree) {
        g.members.push_back(node);
        // Nodes come in ascending order, so >= hands a tie to the higher one: the single edge
        // (0,1) gives top friend 1.
        if (count >= best) {
            best = count;
            g.topFriend = node;
        }
    }
    return g;
}

std::optional<Ranking> rankFriends(const std::vector<std::string>& contactIds,
                                   const foundation::Dictionary& nodes, const foundation::Dictionary& pairs,
                                   bool historyEmpty) {
    if (pairs.empty() || historyEmpty) return std::nullopt;
    const std::vector<size_t> ranked = rankedContacts(contactIds, nodes);
    std::vector<std::string> rankedIds;
    for (size_t i : ranked)
        rankedIds.push_back(contactIds[i]);
    Ranking r;
    for (const EdgeGroup& group : partition(countedEdges(rankedIds, pairs))) {
        const FriendGroup g = friendGroupOf(group);
        // If only contacts 0 and 2 are counted, ranked is {0, 2} and node 1 becomes contact 2.
        r.topFriends.push_back(ranked[size_t(g.topFriend)]);
        std::vector<size_t> members;
        for (int node : g.members)
            members.push_back(ranked[size_t(node)]);
        r.members.push_back(std::move(members));
    }
    return r;
}

} // namespace zavrel::meetings
