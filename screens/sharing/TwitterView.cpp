/*
 * Lists the followers of the accounts its host supplies and opens a tweet composer addressed to
 * the one tapped. Each account with a client is fetched on its own thread, and the replies are
 * appended on the main thread to one shared array that the table's cells read. Replies redraw the
 * table only after the owner has called reloadData once.
 */
#include "screens/sharing/TwitterView.h"

#include <thread>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/RunLoop.h"

namespace zavrel::sharing {

TwitterView::TwitterView(const ui::Rect& frame, std::shared_ptr<TwitterAccountsHost> host)
    : ui::View(frame), host_(std::move(host)) {}

void TwitterView::setUpTableView() {
    table_ = std::make_shared<ui::TableView>(ui::Rect(0, 0, bounds().width(), bounds().height() - 80),
                                             ui::TableViewStyle::Plain);
    table_->setDataSource(this);
    table_->setDelegate(this);
    addSubview(table_);
    table_->reloadData(); // empty until the owner reloads
}

void TwitterView::getTwitterAccounts() {
    mFollowerArray_.clear();
    accounts_ = host_ ? host_->twitterAccounts() : std::vector<TwitterAccount>{};
    for (const auto& account : accounts_)
        getTwitterFriendsForAccount(account);
}

void TwitterView::getTwitterFriendsForAccount(const TwitterAccount& account) {
    if (!account.client) return;
    TSK_DEBUG_INFO("account.username %s", account.username.c_str());
    // Raised here and lowered in the callback, both on the main thread, so the count of fetches
    // under way needs no lock.
    ++pending_;
    // Fetched off the main thread; the entries join the list on the main thread.
    auto arrived = ui::tiedTo(*this, [this](social::TwitterFollowers reply) {
        --pending_;
        for (auto& follower : reply.followers)
            mFollowerArray_.push_back(std::move(follower));
        // Accounts' entries follow the order in which replies arrive, not the order of the
        // accounts. Before the first reloadData they only gather in the array.
        if (reloaded_ && table_) table_->reloadData();
    });
    // The worker holds copies of the client and user name, so it does not depend on accounts_,
    // which another getTwitterAccounts replaces.
    std::thread([client = account.client, username = account.username, arrived]() mutable {
        auto reply = client->followers(username);
        foundation::dispatchMain([arrived = std::move(arrived), reply = std::move(reply)]() mutable {
            arrived(std::move(reply));
        });
    }).detach();
}

void TwitterView::reloadData() {
    reloaded_ = true;
    if (table_) table_->reloadData();
}

ui::TableViewCellPtr TwitterView::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    // A row beyond the array gets a blank cell instead of an out-of-range read.
    if (ip.row >= 0 && size_t(ip.row) < mFollowerArray_.size())
        cell->textLabel()->setText(mFollowerArray_[size_t(ip.row)].name);
    return cell;
}

void TwitterView::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, false);
    if (ip.row < 0 || size_t(ip.row) >= mFollowerArray_.size()) return;
    // The screen is held weakly; once it is gone there is nothing to present on and the tap does
    // nothing more.
    auto screen = mViewController_.lock();
    if (!screen || accounts_.empty()) return;
    // A screen name "anna" starts the text as "@anna ", ready for typing. The first account sends,
    // whichever account's reply brought the row; without a client there, composer_ becomes null.
    composer_ = twitterUtils_.sendTweetWithText("@" + mFollowerArray_[size_t(ip.row)].screenName + " ",
                                                *screen, accounts_.front().client);
}

} // namespace zavrel::sharing
