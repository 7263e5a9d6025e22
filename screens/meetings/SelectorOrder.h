// The participant selector's orders by presence. Private groups: service contacts only, available,
// busy, on the phone, away, vacation, then every other state (8 among them), each bucket by name.
// Company levels: groups first as they come, then users other than the user and than non-service
// contacts, available, busy, on the phone, away, vacation, 8, then every other state, each bucket in
// its incoming order.
#pragma once

#include <string>
#include <vector>

namespace zavrel::meetings {

struct OrderedPerson {
    std::string displayName, namePin, xtarnId;
    bool isXTARNContact = false;
    bool isGroup = false; // a company group row
    int presence = 0;
};

std::vector<OrderedPerson> privateGroupOrder(const std::vector<OrderedPerson>& people);
std::vector<OrderedPerson> companyLevelOrder(const std::vector<OrderedPerson>& rows,
                                             const std::string& ownId);

} // namespace zavrel::meetings
