// A node of the company group tree: its id, name and parent ("Root" for a top-level group).
#pragma once

#include <optional>
#include <string>

namespace zavrel::engine {

class NgnGroupTree {
public:
    // A missing name or parent becomes the empty text.
    NgnGroupTree(std::string groupId, const std::optional<std::string>& groupName,
                 const std::optional<std::string>& parentGroupId)
        : mGroupId(std::move(groupId)), mGroupName(groupName.value_or("")),
          mParentGroupId(parentGroupId.value_or("")) {}

    const std::string& groupId() const { return mGroupId; }
    void setGroupId(std::string id) { mGroupId = std::move(id); }
    const std::string& groupName() const { return mGroupName; }
    void setGroupName(std::string name) { mGroupName = std::move(name); }
    const std::string& parentGroupId() const { return mParentGroupId; }
    void setParentGroupId(std::string id) { mParentGroupId = std::move(id); }

private:
    std::string mGroupId, mGroupName, mParentGroupId;
};

} // namespace zavrel::engine
