/*
 * Turns a finished bubble layout into the views of a chat row and passes touches on to callbacks.
 * apply takes the previous message's views off the row, then adds new ones from the bubble up to
 * the date header, the optional ones only where the layout carries a frame for them. The views it
 * adds are kept in one list, which the next apply empties; the media part and the check box stay
 * outside that list and outlast it. The layout is kept as well, because the check box is placed
 * from it.
 */
#include "screens/chat/BaloonCell.h"

#include <algorithm>

#include "platform/ui/Font.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "screens/chat/ChatStyle.h"
#include "screens/chat/MediaBubble.h"

namespace zavrel::screens::chat {

namespace {

constexpr ui::Color incomingBubble = ui::Color::rgb(229, 229, 234);
constexpr ui::Color outgoingBubble = ui::Color::rgb(214, 240, 192);
constexpr ui::Color noticeBlue = ui::Color::rgb(0, 64, 221);

std::shared_ptr<ui::Label> label(const ui::Rect& frame, const std::string& text, const ui::Font& font,
                                 const ui::Color& colour, ui::TextAlignment alignment) {
    auto l = std::make_shared<ui::Label>();
    l->setFrame(frame);
    l->setText(text);
    l->setFont(font);
    l->setTextColor(colour);
    l->setTextAlignment(alignment);
    return l;
}

} // namespace

// Measures with the same font that apply gives the text label. If the two differed, the bubble's
// size would no longer fit the text drawn in it.
MeasureText bubbleTextMeasure() {
    return [](const std::string& text, double maxWidth) {
        return ui::measureText(text, style::textFont(), maxWidth);
    };
}

BaloonCell::BaloonCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto hold = std::make_shared<ui::LongPressGestureRecognizer>([this](ui::GestureRecognizer& g) {
        // Began comes once, while the finger is still down; without this test the callback would
        // run again for the later states of the same press.
        if (g.state() == ui::GestureState::Began && onLongPress) onLongPress();
    });
    hold->minimumPressDuration = 0.5;
    addGestureRecognizer(hold);
}

// Needs the layout of the last apply for the box's place. A row that is reused must call this
// again after apply, since apply neither moves nor hides the box. Hiding also forgets the tick, so
// isCheckBoxChecked answers false for a hidden box.
void BaloonCell::showCheckBox(bool shown, bool checked) {
    checked_ = shown && checked;
    if (!shown) {
        if (checkBox_) checkBox_->setHidden(true);
        return;
    }
    if (!checkBox_) {
        checkBox_ = std::make_shared<ui::Button>(ui::Rect(0, 0, 60, 60), ui::ButtonType::Custom);
        checkBox_->addTarget(
            *this,
            [this] {
                checked_ = !checked_;
                // Runs the whole method again to swap the picture. onCheck follows only here, so
                // it hears of taps but not of ticks set by a caller.
                showCheckBox(true, checked_);
                if (onCheck) onCheck(checked_);
            },
            ui::TouchUpInside);
    }
    // An incoming bubble keeps its avatar at the left: the box goes between the avatar and the bubble,
    // which share mode moves right to make room.
    ui::Rect box = layout_.checkBox;
    // The narrower box keeps the vertical centre of the layout's 60 point box: in a row 100 high
    // that one starts at 30 and is centred at 60, and this one starts at 38, is 44 high and is
    // centred at 60 too. It ends at x 84, just before the bubble, which starts at 88 in share
    // mode.
    if (layout_.left) box = ui::Rect(56, box.y() + 8, 28, 44);
    checkBox_->setFrame(box);
    checkBox_->setImage(ui::Image::named(checked_ ? "checkbox_ticked.png" : "checkbox_not_ticked.png"));
    checkBox_->setHidden(false);
    contentView()->addSubview(checkBox_);
}

bool BaloonCell::canPerformAction(const std::string& name) const {
    return std::find(menuActions.begin(), menuActions.end(), name) != menuActions.end();
}

bool BaloonCell::performAction(const std::string& name) {
    // False means that nothing was done, either because this row does not list the action or
    // because no handler is set.
    if (!canPerformAction(name) || !onMenuAction) return false;
    onMenuAction(name);
    return true;
}

MediaBubble& BaloonCell::media() {
    if (!media_) media_ = std::make_shared<MediaBubble>(*contentView());
    return *media_;
}

// Callbacks are looked up when a tap comes, not copied here, so the row can be applied again
// without setting them anew. The emoticon layout and the table are read only during the call and
// are not kept.
void BaloonCell::apply(const BubbleLayout& layout, double width, const ui::Image& avatar,
                       const EmoticonTextLayout* emoticons, const EmoticonTable* table) {
    layout_ = layout;
    // Only clears a media part that an earlier message made; a row that has shown text alone does
    // not create one here.
    if (media_) media_->clear();
    emoticonView_.reset();
    for (const auto& v : parts_)
        v->removeFromSuperview();
    // The list must be emptied along with the removal, or old views would be kept alive and
    // removed again at the next apply.
    parts_.clear();
    setFrame(ui::Rect(frame().x(), frame().y(), width, layout.height));
    const auto add = [&](std::shared_ptr<ui::View> v) {
        contentView()->addSubview(v);
        parts_.push_back(std::move(v));
    };

    ui::Rect textFrame = layout.label;
    if (layout.bubble) {
        auto bubble = std::make_shared<ui::View>(*layout.bubble);
        bubble->setBackgroundColor(layout.left ? incomingBubble : outgoingBubble);
        bubble->setCornerRadius(14);
        add(bubble);
        // The label's frame is lifted over the text view's top inset: the text fills the bubble
        // above the time line, which takes the bubble's last 20 points.
        textFrame.origin.y = layout.bubble->y() + 3;
        // The layout makes the bubble 30 points higher than the measured text, so the label keeps
        // 4 to spare: a text 20 high gives a bubble of 50 and a label of 24. The lower bound stops
        // a very low bubble from giving a negative height.
        textFrame.size.height = std::max(0.0, layout.bubble->height() - 26);
    }
    // A group notice has no bubble, so its label keeps the layout's own frame, which spans the
    // whole view and lets the text stand centred.
    const bool notice = layout.kind == BubbleKind::GroupNotice;
    auto text = label(textFrame, layout.text, style::textFont(), notice ? noticeBlue : ui::Color::black(),
                      notice ? ui::TextAlignment::Center : ui::TextAlignment::Left);
    text->setNumberOfLines(0);
    if (layout.textCut) {
        // The start of a long text: a tap shows it whole.
        text->setUserInteractionEnabled(true);
        text->addGestureRecognizer(
            std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& g) {
                if (g.state() == ui::GestureState::Ended && onTextTap) onTextTap();
            }));
    }
    text_ = text;
    add(text);
    // With emoticons the layout leaves its text empty, so the label above draws nothing and the
    // message does not appear twice.
    if (emoticons && table) {
        // Pictures and characters one by one, at the emoticon view's origin inside the text.
        emoticonView_ = std::make_shared<ui::View>(
            ui::Rect(textFrame.x() + emoticons->frame.x(), textFrame.y() + emoticons->frame.y(),
                     emoticons->frame.width(), emoticons->frame.height()));
        for (const EmoticonGlyph& glyph : emoticons->glyphs) {
            // An index outside the table falls back to the glyph's characters: with 40 entries, 39
            // is drawn as a picture, while 40 and -1 are drawn as text.
            if (glyph.emoticon >= 0 && size_t(glyph.emoticon) < table->size()) {
                auto picture = std::make_shared<ui::ImageView>();
                picture->setFrame(glyph.frame);
                picture->setImage(ui::Image::named((*table)[size_t(glyph.emoticon)].image));
                emoticonView_->addSubview(picture);
            } else {
                emoticonView_->addSubview(label(glyph.frame, glyph.text, style::textFont(),
                                                ui::Color::black(), ui::TextAlignment::Left));
            }
        }
        add(emoticonView_);
    }
    avatar_.reset();
    if (layout.avatar) {
        auto picture = std::make_shared<ui::ImageView>();
        picture->setFrame(*layout.avatar);
        picture->setImage(avatar);
        // The layout's avatar frame is square, so half its height makes a circle.
        picture->setCornerRadius(layout.avatar->height() / 2);
        // A tap opens the sender's details.
        picture->setUserInteractionEnabled(true);
        picture->addGestureRecognizer(
            std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& g) {
                if (g.state() == ui::GestureState::Ended && onAvatarTap) onAvatarTap();
            }));
        avatar_ = picture;
        add(picture);
    }
    // In a group the layout puts the sender's name here for an incoming message; for an own
    // message the line tells its sending state, hence the two styles.
    if (layout.partyLine)
        add(label(*layout.partyLine, layout.partyText,
                  layout.left ? ui::Font::boldSystemFont(11) : ui::Font::italicSystemFont(10),
                  layout.left ? ui::Color::black() : ui::Color::darkGray(),
                  layout.partyLeftAligned ? ui::TextAlignment::Left : ui::TextAlignment::Center));
    if (layout.timeLine)
        add(label(*layout.timeLine, layout.timeText, ui::Font::systemFont(12),
                  layout.timeTone == TimeLineTone::Orange ? ui::Color::orange() : ui::Color::darkGray(),
                  layout.left ? ui::TextAlignment::Left : ui::TextAlignment::Center));
    resend_.reset();
    // The layout allows resending only for a failed message without a media block.
    if (layout.failedButton && layout.failedResends) {
        // A failed text: the marker offers to send it again.
        resend_ = std::make_shared<ui::Button>(*layout.failedButton, ui::ButtonType::Custom);
        // Without the picture resource the marker is drawn as a red disc with an exclamation mark,
        // so it stays visible and can still be tapped.
        if (auto picture = ui::Image::named("smsfail.png"); !picture.isNull()) {
            resend_->setImage(picture);
        } else {
            resend_->setBackgroundColor(ui::Color::red());
            resend_->setCornerRadius(layout.failedButton->height() / 2);
            resend_->setTitle("!");
            resend_->setTitleColor(ui::Color::white());
            resend_->setTitleFont(ui::Font::boldSystemFont(15));
        }
        // A finger lifted outside the marker counts as well, unlike on the reply buttons below.
        resend_->addTarget(
            *this,
            [this] {
                if (onResend) onResend();
            },
            ui::TouchUpInside | ui::TouchUpOutside);
        add(resend_);
    } else if (layout.failedButton) {
        // Under a media bubble's own failure button.
        auto failed = label(*layout.failedButton, "!", ui::Font::boldSystemFont(15), ui::Color::white(),
                            ui::TextAlignment::Center);
        failed->setBackgroundColor(ui::Color::red());
        failed->setCornerRadius(12);
        add(failed);
    }
    agree_.reset();
    rejoin_.reset();
    whiteboard_.reset();
    // A reply button: its title in the colour given, what it does read when it is tapped.
    auto reply = [this](const ui::Rect& frame, const std::string& title, ui::Color color,
                        std::function<void()> BaloonCell::*action) {
        auto button = std::make_shared<ui::Button>(frame, ui::ButtonType::Custom);
        button->setTitle(ui::localized(title));
        button->setTitleFont(ui::Font::systemFont(15));
        button->setTitleColor(color);
        button->addTarget(
            *this,
            [this, action] {
                // The test is needed because calling an empty std::function throws.
                if (this->*action) (this->*action)();
            },
            ui::TouchUpInside);
        return button;
    };
    // The layout offers this only while the requester is not yet a private friend.
    if (layout.agreeButton) {
        agree_ = reply(*layout.agreeButton, "Agree", ui::Color::black(), &BaloonCell::onAgree);
        agree_->setBackgroundColor(ui::Color::groupTableBackground());
        agree_->setCornerRadius(6);
        add(agree_);
    }
    if (layout.rejoinButton) {
        rejoin_ = reply(*layout.rejoinButton, "Rejoin", ui::Color::red(), &BaloonCell::onRejoin);
        rejoin_->setTag(888);
        add(rejoin_);
    }
    // The frame is set only when the invitation could be read from the message text, so an
    // incomplete one shows no button.
    if (layout.whiteboardButton) {
        whiteboard_ = reply(*layout.whiteboardButton, "Join", ui::Color::tint(), &BaloonCell::onWhiteboard);
        whiteboard_->setTag(kWhiteboardButtonTag);
        add(whiteboard_);
    }
    // Over a long first bubble, which the layout lifts into the header band.
    if (layout.dateHeader)
        add(label(*layout.dateHeader, layout.dateText, ui::Font::boldSystemFont(13), ui::Color::tint(),
                  ui::TextAlignment::Center));
}

} // namespace zavrel::screens::chat
