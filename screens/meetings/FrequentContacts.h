// Which people the user often meets together: the contacts named in the meeting count files become
// the nodes of a graph whose edges are the pairs counted together; the edges are clustered (two
// edges sharing a contact are linked when the other two contacts have similar neighbourhoods) and
// every cluster gives a group with its most connected member as top friend.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace zavrel::meetings {

// An edge between two nodes, the smaller first; a group of edges; the groups, each ordered by its
// smallest edge.
using Edge = std::pair<int, int>;
using EdgeGroup = std::set<Edge>;
using EdgeGroups = std::set<EdgeGroup>;

// The threshold the start screen clusters with (single precision, as it was always compared).
inline constexpr float kSimilarityThreshold = 0.2f;

// Clusters the edges: rows are (node, node); two edges sharing a node g are linked when the Jaccard
// similarity of the other two nodes' neighbourhoods (each holding its node) reaches the threshold
// (widened to double). Linked edges form one group. Negative nodes are left out.
EdgeGroups partition(const std::vector<Edge>& rows, float threshold = kSimilarityThreshold);

// The ranked contacts: indexes of the contact list whose id is a key of the node counts, in list order.
std::vector<size_t> rankedContacts(const std::vector<std::string>& contactIds,
                                   const foundation::Dictionary& nodes);

// The graph's edges between ranked contacts (indexes into `ranked`): (n, m) for n ≤ m, ascending,
// when the pair counts hold id_n id_m or id_m id_n; at most as many as the pair counts have entries.
std::vector<Edge> countedEdges(const std::vector<std::string>& rankedIds,
                               const foundation::Dictionary& pairs);

// One group as the start screen shows it: its members (nodes ascending, each once) and the member
// with most edges in the group (among equals the highest node).
struct FriendGroup {
    std::vector<int> members;
    int topFriend = 0;
};
FriendGroup friendGroupOf(const EdgeGroup& group);

// A ranking of the contact list; indexes are into the contact list. None when there is nothing to
// rank (no counted pairs, or no meeting in the history).
struct Ranking {
    std::vector<size_t> topFriends;           // one per group
    std::vector<std::vector<size_t>> members; // one list per group
};
std::optional<Ranking> rankFriends(const std::vector<std::string>& contactIds,
                                   const foundation::Dictionary& nodes, const foundation::Dictionary& pairs,
                                   bool historyEmpty);

} // namespace zavrel::meetings
