// Media bubbles and the rules of a media file's trip: names, addresses, the size prompt and the
// transfer label, and where each media block lies in its row.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "screens/chat/BubbleLayout.h"
#include "screens/chat/ChatMediaFiles.h"
#include "screens/chat/LocationText.h"
#include "screens/chat/MediaBlock.h"
#include "tests/support/rect_printing.h"

namespace chat = zavrel::screens::chat;
using chat::ChatMediaSource;
using chat::MediaBlockInput;
using chat::MediaBlockKind;
using ui::Rect;

namespace {

namespace kind = chat::body_kind;

// 6 points a byte on lines of 15: caption heights follow by hand.
ui::Size sixWide(const std::string& text, double maxWidth) {
    const double width = 6.0 * double(text.size());
    // Empty text takes no height either; without this the last return would give it a line of 15.
    if (width == 0) return {0, 0};
    // A maxWidth of zero or less means no limit. Longer text takes the full width and wraps: 20
    // letters are 120 points, which in 100 make ceil(1.2) = 2 lines, 30 high.
    if (maxWidth > 0 && width > maxWidth) return {maxWidth, 15 * std::ceil(width / maxWidth)};
    return {width, 15};
}

// Builds the smallest input a block can be laid out from; tests set captions, cards or durations
// on the result. Leaving out the thumbnail gives a zero size, which the clip test uses for a movie
// without a first frame.
MediaBlockInput input(int bits, bool left, bool present, ui::Size thumbnail = {}) {
    MediaBlockInput in;
    in.kind = bits;
    in.left = left;
    in.filePresent = present;
    in.thumbnail = thumbnail;
    // The expected positions below hang on this value: the layout moves 5 down to 36, a picture's
    // bubble starts 10 above that at 26, and nextY is counted from 36.
    in.currentY = 31;
    return in;
}

} // namespace

// The stem "U" is kept and the extension depends on the source. A picture keeps the picked
// extension with its case and falls back to png; a dot in a folder name or at the start of a file
// name doesn't count as an extension. A mov in either case becomes mp4 while webm stays, and a
// voice note is m4a even when a wav was picked.
TEST(ChatMediaFiles, NamesByKindAndPickedExtension) {
    const struct {
        ChatMediaSource source;
        std::string picked, name;
    } cases[] = {
        {ChatMediaSource::Picture, "", "U.png"},
        {ChatMediaSource::Picture, "/home/a/cat.JPG", "U.JPG"},
        {ChatMediaSource::Picture, "/home/a.b/cat", "U.png"},
        {ChatMediaSource::Movie, "/x/clip.MOV", "U.mp4"},
        {ChatMediaSource::Movie, "/x/clip.mov", "U.mp4"},
        {ChatMediaSource::Movie, "/x/clip", "U.mp4"},
        {ChatMediaSource::Movie, "/x/clip.webm", "U.webm"},
        {ChatMediaSource::VoiceNote, "/x/y.wav", "U.m4a"},
        {ChatMediaSource::ContactCard, "", "U.vcf"},
        {ChatMediaSource::MapSnapshot, "", "U.png"},
        {ChatMediaSource::Picture, "/x/.hidden", "U.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chat::chatMediaFileName("U", c.source, c.picked), c.name) << c.picked;
    // The media folder "/m/" is put between the base address and the file name.
    EXPECT_EQ(chat::chatMediaAddress("http://127.0.0.1:9/web", "U.png"), "http://127.0.0.1:9/web/m/U.png");
}

TEST(ChatMediaFiles, SizePromptRoundsKilobytesUp) {
    // The whole sentence is compared letter for letter, so a change of its wording must be made
    // here too.
    EXPECT_EQ(chat::compressionPromptText(4500001),
              "File size is 4501K after commpression. Want to send it?");
    // A kilobyte is 1000 bytes here, unlike the 1024 of the transfer label, and a started one
    // counts in full: 1000 gives 1, 1001 gives 2. A negative size reads as 0.
    const struct {
        int64_t bytes, kilobytes;
    } cases[] = {{0, 0}, {1, 1}, {999, 1}, {1000, 1}, {1001, 2}, {4500000, 4500}, {-5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(chat::promptKilobytes(c.bytes), c.kilobytes) << c.bytes;
}

// Units are powers of 1024, but the switch comes at 1000 KB, not at 1024. One byte below it,
// 1023999 / 1024 still rounds to "1000.0 KB"; at it, 1024000 / 1048576 gives "0.98 MB", now with
// two decimals.
TEST(ChatMediaFiles, TransferLabelSwitchesToMegabytesAt1024000Bytes) {
    const struct {
        int64_t bytes;
        const char* word;
    } cases[] = {
        {0, "0.0 KB"}, {512, "0.5 KB"}, {1023999, "1000.0 KB"}, {1024000, "0.98 MB"}, {1048576, "1.00 MB"}};
    for (const auto& c : cases)
        EXPECT_EQ(chat::transferSizeWord(c.bytes), c.word) << c.bytes;
    // Each side picks its unit by its own size, so the two can differ within one label.
    EXPECT_EQ(chat::transferSizeText(512, 1048576), "0.5 KB/1.00 MB");
    // An unknown total of 0 must give an empty bar instead of a division by zero.
    EXPECT_EQ(chat::transferFraction(10, 0), 0.0f);
    EXPECT_EQ(chat::transferFraction(5, 10), 0.5f);
    // More bytes than the total stay at a full bar.
    EXPECT_EQ(chat::transferFraction(20, 10), 1.0f);
}

// A message can carry several kind bits but gets one block. Each of the first four rows sets two
// neighbours of the order image, location, card, audio, video, and the earlier one must win. A
// command or no bits at all gives no block.
TEST(MediaBlock, BlocksByKindInTheirOrder) {
    const struct {
        int bits;
        std::optional<MediaBlockKind> block;
    } cases[] = {
        {kind::image | kind::location, MediaBlockKind::Image},
        {kind::location | kind::vcard, MediaBlockKind::Location},
        {kind::vcard | kind::audio, MediaBlockKind::Card},
        {kind::audio | kind::video, MediaBlockKind::Audio},
        {kind::video, MediaBlockKind::Video},
        {kind::command, std::nullopt},
        {0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chat::mediaBlockKind(c.bits), c.block) << c.bits;
}

TEST(MediaBlock, PictureWithoutCaptionOnTheRight) {
    const auto b = chat::layoutMediaBlock(input(kind::image, false, true, {100, 80}), sixWide);
    ASSERT_TRUE(b);
    // On the right, x is what is left of 320 after the picture and its margins: 320 - 100 - 10 -
    // 12 - 48 - 20 = 130. The bubble is 22 wider and 38 higher than the 100 by 80 picture, whose
    // own rectangle is relative to the bubble.
    EXPECT_EQ(b->bubble, Rect(130, 26, 122, 118));
    EXPECT_EQ(b->picture, Rect(10, 14, 100, 80));
    EXPECT_TRUE(b->pictureName.empty());
    EXPECT_FALSE(b->startsDownload);
    EXPECT_FALSE(b->caption);
    // The measure is the picture's height plus 28; the failed upload button is placed by it.
    EXPECT_EQ(b->measure, 108);
    EXPECT_EQ(b->nextY, 36 + 142);
    EXPECT_EQ(b->tap, chat::MediaTap::PlayImage);
}

TEST(MediaBlock, RightSideXMovesForEditingAndFailure) {
    auto in = input(kind::image, false, true, {100, 80});
    in.editing = true;
    in.failureMarker = true;
    // The two shifts add up: 20 for editing and 24 for the failure marker, both to the left.
    EXPECT_EQ(chat::layoutMediaBlock(in, sixWide)->bubble.x(), 130 - 20 - 24);
    in = input(kind::image, true, true, {100, 80});
    EXPECT_EQ(chat::layoutMediaBlock(in, sixWide)->bubble.x(), 70);
    EXPECT_EQ(chat::layoutMediaBlock(in, sixWide)->picture->x(), 14);
    in.editing = true;
    // On the left side editing pushes the bubble the other way, 20 to the right, from 70 to 90.
    EXPECT_EQ(chat::layoutMediaBlock(in, sixWide)->bubble.x(), 90);
}

TEST(MediaBlock, CaptionGrowsThePictureBubbleByItsHeight) {
    auto in = input(kind::image, false, true, {100, 80});
    in.caption = std::string(30, 'c'); // 180 points in 100: two lines of 15
    const auto b = chat::layoutMediaBlock(in, sixWide);
    ASSERT_TRUE(b->caption);
    // The caption starts where the picture ends, 14 + 80 = 94, and is its two lines of 15 plus 10
    // high. Those 40 are what the bubble grows by, from 118 to 158, while its width stays the
    // picture's.
    EXPECT_EQ(*b->caption, Rect(10, 94, 100, 40));
    EXPECT_EQ(b->bubble.size, (ui::Size{122, 158}));
    EXPECT_TRUE(b->textTakenAsCaption);
    // A map never takes a caption.
    in.kind = kind::location;
    EXPECT_FALSE(chat::layoutMediaBlock(in, sixWide)->caption);
}

// What decides is whether the message has a local path. With one, the missing file shows the
// waiting picture and its download starts; a map or card without one shows its own icon and starts
// nothing.
TEST(MediaBlock, MissingFilesShowThePlaceholderAndDownload) {
    const struct {
        int bits;
        bool hasPath;
        std::string picture;
        bool downloads;
    } cases[] = {
        {kind::image, true, chat::kDownloadWaitingImage, true},
        {kind::video, true, chat::kDownloadWaitingImage, true},
        {kind::location, true, chat::kDownloadWaitingImage, true},
        {kind::location, false, chat::kMapIconImage, false},
        {kind::vcard, true, chat::kDownloadWaitingImage, true},
        {kind::vcard, false, chat::kVcardIconImage, false},
        {kind::audio, true, chat::kDownloadWaitingImage, true},
    };
    for (const auto& c : cases) {
        auto in = input(c.bits, true, false);
        in.hasLocalPath = c.hasPath;
        const auto b = chat::layoutMediaBlock(in, sixWide);
        EXPECT_EQ(b->pictureName, c.picture) << c.bits;
        EXPECT_EQ(b->startsDownload, c.downloads) << c.bits;
    }
    auto map = input(kind::location, true, false);
    map.hasLocalPath = false;
    // With no thumbnail to take a size from, the map icon gets a fixed 120 by 120.
    EXPECT_EQ(chat::layoutMediaBlock(map, sixWide)->picture, Rect(14, 14, 120, 120));
}

TEST(MediaBlock, VoiceNoteCountdownAndSides) {
    auto in = input(kind::audio, true, true);
    in.audioDuration = 61.4;
    auto b = chat::layoutMediaBlock(in, sixWide);
    // Seconds are rounded to the nearest: 61.4 gives 01:01, and 59.5 below carries over into the
    // minute as 01:00.
    EXPECT_EQ(b->audioText, "01:01");
    EXPECT_EQ(b->audioSeconds, Rect(85, 25, 80, 35));
    EXPECT_EQ(b->bubble.size, (ui::Size{102, 88}));
    EXPECT_EQ(b->measure, 78);
    EXPECT_EQ(b->nextY, 36 + 70);
    EXPECT_EQ(b->tap, chat::MediaTap::PlayAudio);
    in.left = false;
    b = chat::layoutMediaBlock(in, sixWide);
    // The countdown is placed relative to the bubble and reaches beyond its edge towards the
    // middle of the row: past the right edge of a left bubble, and at negative x for a right one.
    EXPECT_EQ(b->audioSeconds, Rect(-65, 25, 80, 35));
    EXPECT_EQ(b->bubble.x(), 320 - 80 - 10 - 12 - 48 - 20);
    in.filePresent = false;
    // The block is still laid out while the file is missing, but its measure is 0.
    EXPECT_EQ(chat::layoutMediaBlock(in, sixWide)->measure, 0);
    EXPECT_EQ(chat::audioCountText(59.5), "01:00");
    EXPECT_EQ(chat::audioCountText(-3), "00:00");
    EXPECT_EQ(chat::audioCountText(std::nan("")), "00:00");
    // The count is capped one second below 100 hours, so a broken duration can't overflow the
    // conversion or the label. Negative and NaN durations count as zero.
    EXPECT_EQ(chat::audioCountText(1e300), "5999:59");
}

TEST(MediaBlock, ClipThumbnailAndPlayButton) {
    // A tall frame is brought down to a height of 120 with its proportions kept, 160 by 240
    // becoming 80 by 120; one 90 high is left alone.
    EXPECT_EQ(chat::videoThumbnailSize({160, 240}), (ui::Size{80, 120}));
    EXPECT_EQ(chat::videoThumbnailSize({160, 90}), (ui::Size{160, 90}));
    // No first frame: the placeholder's size, never an empty bubble.
    EXPECT_EQ(chat::videoThumbnailSize({0, 0}), chat::kPlaceholderSize);
    auto b = chat::layoutMediaBlock(input(kind::video, true, true, {80, 120}), sixWide);
    // The button is centred in the picture and relative to it, not to the bubble: (80 - 48) / 2 =
    // 16 and (120 - 48) / 2 = 36.
    EXPECT_EQ(b->playButton, Rect(16, 36, 48, 48));
    EXPECT_EQ(b->tap, chat::MediaTap::PlayMovie);
    // The file is there but its thumbnail is zero, as when no frame could be read.
    b = chat::layoutMediaBlock(input(kind::video, true, true), sixWide);
    EXPECT_TRUE(b->isVideoWithoutFrame);
    EXPECT_EQ(b->picture->size, chat::kPlaceholderSize);
    EXPECT_EQ(b->measure, chat::kPlaceholderSize.height + 28);
}

TEST(MediaBlock, CardShowsNameAndLastNumberOrNoNumber) {
    auto in = input(kind::vcard, false, true);
    in.cardName = "Ada Lovelace";
    in.cardNumber = "+44 1";
    auto b = chat::layoutMediaBlock(in, sixWide);
    // The card's bubble starts 5 higher than a picture's and is 5 taller, so both end at the same
    // y, 144.
    EXPECT_EQ(b->bubble, Rect(320 - 100 - 10 - 12 - 48 - 20, 21, 122, 123));
    EXPECT_EQ(b->nameText, "Ada Lovelace");
    EXPECT_EQ(b->numberText, "+44 1");
    EXPECT_EQ(b->nameLabel, Rect(10, 0, 100, 20));
    EXPECT_EQ(b->numberLabel, Rect(10, 88, 100, 20));
    EXPECT_EQ(b->pictureName, chat::kVcardIconImage);
    EXPECT_EQ(b->measure, 108);
    in.cardNumber.clear();
    in.cardHasPicture = true;
    b = chat::layoutMediaBlock(in, sixWide);
    EXPECT_EQ(b->numberText, "No Number");
    // A contact's own picture replaces the icon, so no image name is given.
    EXPECT_TRUE(b->pictureName.empty());
}

TEST(MediaBubble, RowPlacesTheBlockThenTheTimeBelowIt) {
    chat::BubbleMessage m;
    m.status = 1;
    m.messageStatus = 6;
    m.kind = kind::image;
    m.timeText = "10:00";
    m.media.filePresent = true;
    m.media.thumbnail = {100, 80};
    m.mediaFilePresent = true;
    m.thumbnailHeight = 80;
    const auto row = chat::layoutBubble(m, 320, 320, {}, sixWide);
    ASSERT_TRUE(row.media);
    // The same bubble as in the block test but 10 higher, because the row starts its block at 21
    // instead of 31.
    EXPECT_EQ(row.media->bubble, Rect(130, 16, 122, 118));
    EXPECT_FALSE(row.bubble); // no text: no text bubble
    EXPECT_GE(row.height, row.media->bubble.y() + row.media->bubble.height());
    EXPECT_GT(row.label.y(), row.media->bubble.y());
}

TEST(MediaBubble, FailedUploadButtonSitsByTheMediaMeasure) {
    chat::BubbleMessage m;
    m.status = 8; // failed
    m.messageStatus = 3;
    m.kind = kind::image;
    m.media.filePresent = true;
    m.media.thumbnail = {100, 80};
    const auto row = chat::layoutBubble(m, 320, 320, {}, sixWide);
    ASSERT_TRUE(row.failedButton);
    EXPECT_FALSE(row.failedResends); // a media message re-uploads
    // t0 = trunc(nextY + 5) with nextY = trunc(21 + 5) + 142; B = 80 + 28.
    const double t0 = std::trunc(26 + 142 + 5);
    // With these numbers t0 is 173, so the button lies at 173 - 12 - 54 = 107.
    EXPECT_EQ(row.failedButton->y(), t0 - 12 - 108 / 2.0);
    EXPECT_EQ(row.failedButton->x(), 320 - 24 - 4); // 4 points in from the edge
    // The marker's room is taken from the bubble's side, moving it from 130 to 106.
    EXPECT_EQ(row.media->bubble.x(), 130 - 24);
}

// The text must appear once: taken as the picture's caption, it leaves the row's own text empty
// and no second bubble is made.
TEST(MediaBubble, CaptionLeavesTheTextBubbleEmpty) {
    chat::BubbleMessage m;
    m.status = 2;
    m.kind = kind::image;
    m.text = "look";
    m.media.filePresent = true;
    m.media.thumbnail = {100, 80};
    const auto row = chat::layoutBubble(m, 320, 320, {}, sixWide);
    EXPECT_EQ(row.media->captionText, "look");
    EXPECT_TRUE(row.text.empty());
    EXPECT_FALSE(row.bubble);
}

// A position is exactly two plain decimal numbers around one comma, with spaces allowed. The
// limits of 90 and 180 degrees are themselves valid; exponents, nan, doubled signs or dots and a
// third part are refused.
TEST(LocationText, ReadsOnlyAPositionInRange) {
    const struct {
        std::string text;
        bool position;
        double latitude, longitude;
    } cases[] = {
        {"50.087451,14.420671", true, 50.087451, 14.420671},
        {"-33.8688,151.2093", true, -33.8688, 151.2093},
        {" 0.000000 , -0.5", true, 0, -0.5},
        {"90,180", true, 90, 180},
        {"90.1,0", false, 0, 0},
        {"0,-180.5", false, 0, 0},
        {"50.08", false, 0, 0},
        {"", false, 0, 0},
        {",", false, 0, 0},
        {"north,east", false, 0, 0},
        {"1,2,3", false, 0, 0},
        {"nan,1", false, 0, 0},
        {"1e3,1", false, 0, 0},
        {"1.2.3,4", false, 0, 0},
        {"--1,4", false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto p = chat::parseLocationText(c.text);
        // This has to stop the test on a mismatch, since the lines below read the parsed value.
        ASSERT_EQ(p.has_value(), c.position) << c.text;
        if (!p) continue;
        EXPECT_DOUBLE_EQ(p->latitude, c.latitude) << c.text;
        EXPECT_DOUBLE_EQ(p->longitude, c.longitude) << c.text;
    }
    // Writing gives the same text as the first case above, so a position that is sent can be read
    // back.
    EXPECT_EQ(chat::locationText({50.087451, 14.420671}), "50.087451,14.420671");
}
