// The followers of the configured Twitter accounts, one row each; a tap opens the tweet composer
// addressed to that follower. The replies of the accounts are appended on the main thread, in the
// order they arrive; a reply that comes after the owner's reload reloads the table itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/social/Twitter.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "screens/sharing/TwitterUtils.h"

namespace zavrel::sharing {

struct TwitterAccount {
    std::string username;
    std::shared_ptr<const social::TwitterClient> client;
};

class TwitterAccountsHost {
public:
    virtual ~TwitterAccountsHost() = default;
    // The accounts configured on this machine, in their order (main thread).
    virtual std::vector<TwitterAccount> twitterAccounts() = 0;
};

class TwitterView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    TwitterView(const ui::Rect& frame, std::shared_ptr<TwitterAccountsHost> host);

    // The screen that presents the composer (held weakly).
    void setViewController(const std::shared_ptr<ui::ViewController>& controller) {
        mViewController_ = controller;
    }
    void setUpTableView();
    void getTwitterAccounts();
    void reloadData();

    const std::vector<social::TwitterFollower>& followers() const { return mFollowerArray_; }
    int repliesPending() const { return pending_; }
    ui::TableView* mFollowersTable() const { return table_.get(); }
    TweetComposeViewController* composer() const { return composer_.get(); }

    int numberOfRowsInSection(ui::TableView&, int) override { return int(mFollowerArray_.size()); }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

private:
    void getTwitterFriendsForAccount(const TwitterAccount& account);

    std::shared_ptr<TwitterAccountsHost> host_;
    std::vector<TwitterAccount> accounts_;
    std::vector<social::TwitterFollower> mFollowerArray_; // main thread only
    std::shared_ptr<ui::TableView> table_;
    std::weak_ptr<ui::ViewController> mViewController_;
    TwitterUtils twitterUtils_;
    std::shared_ptr<TweetComposeViewController> composer_;
    int pending_ = 0;
    bool reloaded_ = false;
};

} // namespace zavrel::sharing
